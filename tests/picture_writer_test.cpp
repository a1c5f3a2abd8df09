// Writing picture files: saver options checked before anything is read,
// standard output, links, long names and interrupted runs.
#include <gtest/gtest.h>
