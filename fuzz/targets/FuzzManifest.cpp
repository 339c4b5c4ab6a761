// vren::asset::readManifest over the input as an artwork manifest.

#include "AssetManifestIO.h"
#include "FuzzSupport.h"

using namespace olvar::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = scratch() / "assets" / "manifest.json";
    writeBytes(file, textOf(data, size));
    vren::asset::AssetManifest manifest;
    // A thrown std::exception is the reader's refusal and ends the run without a finding.
    if (!readsCleanly([&] { manifest = vren::asset::readManifest(file); }))
        return 0;

    // Writing to a second file leaves the input in place; every entry read must be written, none
    // skipped, and must read back equal.
    const auto again = scratch() / "assets" / "again.json";
    std::int32_t skipped = 0;
    if (!vren::asset::writeManifest(manifest, again, skipped) || skipped != 0)
        fail("manifest entries that were read are not all written");
    if (vren::asset::readManifest(again) != manifest)
        fail("a written manifest reads differently");
    return 0;
}
