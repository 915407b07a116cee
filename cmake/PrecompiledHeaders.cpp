// Compiles nothing: the target that carries the shared precompiled headers needs one source.
