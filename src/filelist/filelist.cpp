// The list model and the ways of filling it.
