// APR must be initialised before the configuration creates its pool.
#include <gtest/gtest.h>

#include <apr_general.h>

namespace {

class AprEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(apr_initialize(), APR_SUCCESS); }
    void TearDown() override { apr_terminate(); }
};

::testing::Environment* const aprEnvironment = ::testing::AddGlobalTestEnvironment(new AprEnvironment);

}  // namespace
