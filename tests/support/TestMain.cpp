// The tests' main: leaves through shutdownAndExit, as the programs do, so that the embedded
// Firebird engine's threads are not unloaded under them at exit.
#include "db/Connection.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    kelbra::db::shutdownAndExit(rc);
}
