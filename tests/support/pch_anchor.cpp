// The precompiled header of the test suites is built once, with this file, and shared by every group executable.
