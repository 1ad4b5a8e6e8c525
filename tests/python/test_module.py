import quarndb


def test_version():
    assert quarndb.__version__ == "0.21.1"
