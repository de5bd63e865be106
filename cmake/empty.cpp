// Keeps a library target valid before it has sources of its own.
