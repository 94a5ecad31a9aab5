#include "neverdestroyed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int g_destroyed = 0;

struct Counted {
  constexpr Counted() = default;
  constexpr explicit Counted(int v) : value(v) {}
  ~Counted() { ++g_destroyed; }
  int value = 0;
};

// Whole before any other static of the program is made, as the process clock must be.
constinit vant::NeverDestroyed<Counted> g_constant(7);

// Says so on stderr if it is ever destroyed.
struct Loud {
  std::string name = "kept";
  ~Loud() { std::fputs("destroyed\n", stderr); }
};

Loud& Kept() {
  static vant::NeverDestroyed<Loud> loud;
  return *loud;
}

}  // namespace

TEST(NeverDestroyed, HoldsItsValueAndNeverRunsItsDestructor) {
  EXPECT_EQ(g_constant->value, 7);
  g_destroyed = 0;
  {
    vant::NeverDestroyed<Counted> scoped(3);
    EXPECT_EQ(scoped.Get().value, 3);
    (*scoped).value = 4;
    EXPECT_EQ(scoped->value, 4);
  }
  EXPECT_EQ(g_destroyed, 0);
}

TEST(NeverDestroyedDeathTest, OutlivesTheProgramsExit) {
  EXPECT_EXIT(
      {
        std::fputs(Kept().name.c_str(), stderr);
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      testing::AllOf(testing::HasSubstr("kept"), testing::Not(testing::HasSubstr("destroyed"))));
}
