# Run by ctest in a build configured without GoogleTest, so that it fails with the reason.
message(FATAL_ERROR "the tests were not built: GoogleTest was not found when configuring. "
                    "Install it (Debian: apt-get install libgtest-dev) and configure again.")
