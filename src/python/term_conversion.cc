#include "python/term_conversion.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "python/text.h"
#include "rdf/iri.h"
#include "rdf/ntriples.h"
#include "rdf/vocab.h"
#include "util/error.h"
#include "xsd/number_text.h"

namespace quarn::python {
namespace {

constexpr std::string_view XSD_INT = "http://www.w3.org/2001/XMLSchema#int";
constexpr std::string_view XSD_LONG = "http://www.w3.org/2001/XMLSchema#long";

// The integer rule: an optional sign and one or more ASCII digits, in the signed 64-bit range.
std::optional<std::int64_t> read_integer(std::string_view text) {
  return xsd::read_integer<std::int64_t>(text, xsd::IntegerSigns::PlusOrMinus);
}

// The float rule: an optional sign, then inf, infinity or nan in any case, or the xsd:double
// digits; values beyond the double range read as infinities, values below it as zero.
std::optional<double> read_float(std::string_view text) {
  return xsd::read_double(text, xsd::FloatWords::AnyCase);
}

// Whether the object is a bool, or NumPy's boolean scalar. An error other than a missing
// attribute (MemoryError, say) propagates.
PyResult<bool> is_boolean(PyObject* value) {
  if (PyBool_Check(value)) return true;
  if (PyLong_CheckExact(value) || PyFloat_CheckExact(value) || PyUnicode_CheckExact(value)) {
    return false;
  }
  PyRef type_name = PyRef::steal(PyType_GetName(Py_TYPE(value)));
  if (!type_name) return raised();
  PyRef module =
      PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)),
                                          "__module__"));
  if (!module) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return raised();
    PyErr_Clear();
    return false;
  }
  return PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0 &&
         (PyUnicode_CompareWithASCIIString(type_name.get(), "bool_") == 0 ||
          PyUnicode_CompareWithASCIIString(type_name.get(), "bool") == 0);
}

// The value through the index protocol, when it has one and gives a signed 64-bit integer
// (a larger integer gives nothing). An exception raised by the object's __index__ propagates.
PyResult<std::optional<std::int64_t>> as_int64(PyObject* value) {
  if (!PyLong_Check(value) && !PyIndex_Check(value)) return std::nullopt;
  PyRef index = PyRef::steal(PyNumber_Index(value));
  if (!index) return raised();
  int overflow = 0;
  long long result = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (overflow != 0) return std::nullopt;
  if (result == -1 && PyErr_Occurred()) return raised();
  return static_cast<std::int64_t>(result);
}

// The value as a double, when it is a float or its type converts to one (__float__ or
// __index__). An exception raised by the conversion propagates, except an int's overflow (an
// integer past the double range), which gives nothing.
PyResult<std::optional<double>> as_double(PyObject* value) {
  PyTypeObject* type = Py_TYPE(value);
  if (!PyFloat_Check(value) && !PyType_GetSlot(type, Py_nb_float) &&
      !PyType_GetSlot(type, Py_nb_index)) {
    return std::nullopt;
  }
  double result = PyFloat_AsDouble(value);
  if (result == -1.0 && PyErr_Occurred()) {
    if (!PyLong_Check(value) || !PyErr_ExceptionMatches(PyExc_OverflowError)) return raised();
    PyErr_Clear();
    return std::nullopt;
  }
  return result;
}

}  // namespace

std::expected<std::string, PendingError> parse_iri(std::string_view text) {
  auto valid = rdf::validate_absolute_iri(text);
  if (!valid) {
    return std::unexpected(PendingError(
        ErrorClass::ValueError,
        "`" + std::string(text) + "` is not a valid IRI: " + valid.error().message));
  }
  return std::string(text);
}

std::string double_lexical(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Scientific notation gives the shortest round-tripping digits and their exponent.
  char buffer[64];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  std::string out;
  if (text[0] == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exponent_text = text.substr(e + 1);
  if (exponent_text[0] == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  // The first digit stands at 10^exponent.
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
  } else {
    const auto integer = static_cast<std::size_t>(exponent) + 1;
    out += digits.substr(0, integer);
    out += '.';
    out += digits.substr(integer);
  }
  return out;
}

PyResult<rdf::Term> object_term_from_python(PyObject* value) {
  QUARN_TRY(bool boolean, is_boolean(value));
  if (boolean) {
    int truth = PyObject_IsTrue(value);
    if (truth < 0) return raised();
    return rdf::Term::typed_literal(truth ? "true" : "false", std::string(rdf::ns::XSD_BOOLEAN));
  }
  QUARN_TRY(auto integer, as_int64(value));
  if (integer) {
    return rdf::Term::typed_literal(std::to_string(*integer), std::string(rdf::ns::XSD_INTEGER));
  }
  QUARN_TRY(auto number, as_double(value));
  if (number) {
    return rdf::Term::typed_literal(double_lexical(*number), std::string(rdf::ns::XSD_DOUBLE));
  }
  if (PyUnicode_Check(value)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(value, &size);
    if (data) {
      std::string_view text(data, static_cast<std::size_t>(size));
      if (text.size() >= 2 && text.front() == '<' && text.back() == '>') {
        auto iri = parse_iri(text.substr(1, text.size() - 2));
        if (!iri) return std::unexpected(iri.error().raise());
        return rdf::Term::iri(std::move(*iri));
      }
      return rdf::Term::literal(std::string(text));
    }
    // A text that UTF-8 cannot carry (a lone surrogate) is refused below; any other error
    // (MemoryError) propagates.
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return raised();
    PyErr_Clear();
  }
  return std::unexpected(
      PendingError(ErrorClass::ValueError, "object must be a str, int, float or bool").raise());
}

PyResult<PyRef> term_to_python(const rdf::Term& term) {
  PyRef result;
  switch (term.type()) {
    case rdf::TermType::Iri:
      result = str_from_utf8(term.value());
      break;
    case rdf::TermType::BlankNode:
      result = str_from_utf8("_:" + term.value());
      break;
    case rdf::TermType::Triple:
      result = str_from_utf8(rdf::to_ntriples(term));
      break;
    case rdf::TermType::Literal: {
      const std::string& datatype = term.datatype();
      const std::string& lexical = term.value();
      if (datatype == rdf::ns::XSD_BOOLEAN) {
        // The four lexical forms of xsd:boolean; any other text is ill-formed, kept as text.
        if (lexical == "true" || lexical == "1") {
          result = PyRef::borrow(Py_True);
        } else if (lexical == "false" || lexical == "0") {
          result = PyRef::borrow(Py_False);
        } else {
          result = str_from_utf8(lexical);
        }
      } else if (datatype == rdf::ns::XSD_INTEGER || datatype == XSD_INT || datatype == XSD_LONG) {
        auto integer = read_integer(lexical);
        result = integer ? PyRef::steal(PyLong_FromLongLong(*integer)) : str_from_utf8(lexical);
      } else if (datatype == rdf::ns::XSD_DOUBLE || datatype == rdf::ns::XSD_FLOAT ||
                 datatype == rdf::ns::XSD_DECIMAL) {
        auto number = read_float(lexical);
        result = number ? PyRef::steal(PyFloat_FromDouble(*number)) : str_from_utf8(lexical);
      } else {
        result = str_from_utf8(lexical);
      }
      break;
    }
  }
  if (!result) return raised();
  return result;
}

}  // namespace quarn::python
