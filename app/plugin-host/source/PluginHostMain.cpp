// vren-plugin-host: one plugin in a process of its own, served to the app through a shared block channel.
//   vren-plugin-host <plugin.vst3> <sample rate> <block size> <channel fd>
// Prints "@READY <name>" once the plugin is created and prepared, or "@ERROR <why>" and exits 3; then
// processes each block the app hands it until the app goes away.

#include "BlockChannel.h"
#include "StereoInstantiation.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <iostream>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace olvar::rack::isolation;

int main(int argc, char* argv[])
{
    if (argc != 5)
    {
        std::cout << "@ERROR usage: vren-plugin-host <plugin.vst3> <sample rate> <block size> <channel fd>"
                  << std::endl;
        return 2;
    }
    // The host dies with the app, however the app ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const double rate = std::strtod(argv[2], nullptr);
    const int block = std::atoi(argv[3]);
    const int fd = std::atoi(argv[4]);
    if (rate <= 0.0 || block < 1 || block > maxBlockSamples || fd < 3)
    {
        std::cout << "@ERROR bad arguments" << std::endl;
        return 2;
    }
    void* mapped = ::mmap(nullptr, sizeof(BlockChannelShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
    {
        std::cout << "@ERROR the block channel cannot be mapped" << std::endl;
        return 3;
    }
    auto& shared = *static_cast<BlockChannelShared*>(mapped);

    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    auto created = olvar::rack::host::instantiateStereoVst3(
        formats, juce::File(juce::String::fromUTF8(argv[1])), rate, block);
    if (created.instance == nullptr)
    {
        std::cout << "@ERROR " << created.error << std::endl;
        return 3;
    }
    std::cout << "@READY " << created.name << std::endl;

    HostEnd host(shared);
    juce::MidiBuffer midi;
    for (;;)
    {
        if (!host.waitForBlock(std::chrono::milliseconds(500)))
        {
            if (::getppid() == 1)
                return 0;
            continue;
        }
        const int n = std::min(host.numSamples(), block);
        float* channels[maxChannels] = {host.channel(0), host.channel(1)};
        juce::AudioBuffer<float> buffer(channels, maxChannels, n);
        created.instance->processBlock(buffer, midi);
        host.completeBlock();
    }
}
