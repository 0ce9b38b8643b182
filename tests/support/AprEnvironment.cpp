// APR is started once for the whole test program, before any pool is created.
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
