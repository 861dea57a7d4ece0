// The in-process tests' main: GoogleTest's own, except that a test that
// skips fails.  None of these tests needs anything of the machine, so a
// skip could only be a slip, and ctest would take it for a skip whatever
// else the test said: GoogleTest's "[  SKIPPED ]" is never written.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace {

class skips_fail : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult &result) override
    {
        if (result.skipped()) {
            std::cout << "A test may not skip: it fails instead.\n" << std::flush;
            // At once, in the middle of the test, with none of GoogleTest's
            // own ending, which would take its locks again.
            std::_Exit(EXIT_FAILURE);
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // GoogleTest owns and deletes the listeners it is given.
    testing::UnitTest::GetInstance()->listeners().Append(new skips_fail);
    return RUN_ALL_TESTS();
}
