// vren::tmpl::load over the input as a template file.

#include "FuzzSupport.h"
#include "TemplateIO.h"

#include <optional>

using namespace olvar::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = scratch() / "template.json";
    writeBytes(file, textOf(data, size));
    std::optional<vren::tmpl::TemplateFile> loaded;
    if (!readsCleanly([&] { loaded = vren::tmpl::load(file); }))
        return 0;

    const auto again = scratch() / "again.json";
    // A save that throws is a fault, reported with its message through fail.
    try
    {
        vren::tmpl::save(*loaded, again);
    }
    catch (const std::exception& e)
    {
        fail("a template that loaded does not save", e.what());
    }
    // This load is not wrapped, so a refusal of the saved file escapes as a crash.
    if (vren::tmpl::load(again) != *loaded)
        fail("a saved template loads differently");
    return 0;
}
