#pragma once

// The fixture plugins read OLVAR_FIXTURE_LAYOUT when an instance is created, to take one of their bus
// layout variants (see the fixture source); instances created while this guard lives get that variant.

#include <cstdlib>
#include <string>

namespace olvar::testing
{

class ScopedFixtureLayout
{
public:
    explicit ScopedFixtureLayout(const std::string& layout)
    {
        ::setenv("OLVAR_FIXTURE_LAYOUT", layout.c_str(), 1);
    }
    ~ScopedFixtureLayout() { ::unsetenv("OLVAR_FIXTURE_LAYOUT"); }
    ScopedFixtureLayout(const ScopedFixtureLayout&) = delete;
    ScopedFixtureLayout& operator=(const ScopedFixtureLayout&) = delete;
};

} // namespace olvar::testing
