#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vren::hosting
{

/** One macro assignment: the parameter it drives (tried first as the plugin's hosted parameter id in
    decimal, then as a position in its parameter list) and its label (empty: the row shows the id). */
struct MacroControl
{
    std::int32_t paramIndex = 0;
    std::string label;

    friend bool operator==(const MacroControl&, const MacroControl&) = default;
};

using MacroPage = std::vector<MacroControl>;

} // namespace vren::hosting
