// A shared library made whole from its static core.
