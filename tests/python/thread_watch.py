"""Code for a child process that watches its own threads: `watching(action)` runs action() while
a thread of its own lists /proc/self/task, and gives action's result with the tasks that
appeared meanwhile (the watcher itself and RocksDB's pool threads left out). A thread shows
there for as long as it lives, so a watcher that samples sees a thread that an action starts
every time it runs in a few of the runs, and one that stays at the end."""

WATCHING = r'''
import os, threading, time
def task_name(task):
    """The name of a task of this process, or None once it has ended."""
    try:
        with open(f"/proc/self/task/{task}/comm") as comm:
            return comm.read().strip()
    except (FileNotFoundError, ProcessLookupError):
        return None
def rocks_pool(task):
    # RocksDB's process-wide pools ("rocksdb:low", "rocksdb:high") start threads as flushes and
    # compactions of a store are scheduled, whenever that is: they are the store's, not the
    # action's. A task that has ended by now was not one of theirs.
    return (task_name(task) or "").startswith("rocksdb:")
def watching(action):
    before = set(os.listdir("/proc/self/task"))
    seen = set()
    done = threading.Event()
    def watch():
        while not done.is_set():
            seen.update(os.listdir("/proc/self/task"))
    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        result = action()
    finally:
        done.set()
        watcher.join()
    # A joined thread's task may still be listed for a moment while it exits.
    deadline = time.monotonic() + 5
    while str(watcher.native_id) in os.listdir("/proc/self/task") and time.monotonic() < deadline:
        time.sleep(0.001)
    started = seen - before - {str(watcher.native_id)}
    return result, sorted(task for task in started if not rocks_pool(task))
'''
