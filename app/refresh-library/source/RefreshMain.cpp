// vren-refresh: builds the content library the application browses. See usage() for the command line.

#include "RefreshRun.h"
#include "ScanChildren.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

// Exit statuses follow the usage text: 2 for a bad command line, otherwise whatever the child scan
// or the refresh run returns.
int main(int argc, char* argv[])
{
    // The program's own path is dropped, so arguments holds only what followed it on the command
    // line.
    std::vector<std::string> arguments(argv + 1, argv + argc);

    // The tool's own child: scans one bundle and writes what it found.
    if (!arguments.empty() && arguments.front() == "--scan-one")
    {
        std::string bundle, library, result;
        long parent = 0;
        if (arguments.size() > 1)
            bundle = arguments[1];
        // After the bundle, the child's options are read as name/value pairs from index 2, as in
        // "--scan-one b.vst3 --library L --result R --parent 42"; unknown names are skipped along
        // with their value, and a trailing name without a value is ignored.
        for (std::size_t i = 2; i + 1 < arguments.size(); i += 2)
        {
            if (arguments[i] == "--library")
                library = arguments[i + 1];
            else if (arguments[i] == "--result")
                result = arguments[i + 1];
            else if (arguments[i] == "--parent")
                parent = std::strtol(arguments[i + 1].c_str(), nullptr, 10);
        }
        if (bundle.empty() || library.empty() || result.empty())
            return 2;
        return vren::refresh::runScanOne(bundle, library, result, parent);
    }

    for (const auto& a : arguments)
        if (a == "--help" || a == "-h")
        {
            std::cout << vren::refresh::usage();
            return 0;
        }

    std::string error;
    const auto options = vren::refresh::parseOptions(arguments, error);
    if (!options)
    {
        std::cerr << "vren-refresh: " << error << "\n\n" << vren::refresh::usage();
        // The error also goes to stdout as a @RESULT line, because the app reads only the protocol
        // lines there.
        std::cout << "@RESULT " << error << std::endl;
        return 2;
    }

    vren::refresh::ChildScanner::killChildrenOnTermination();
    juce::ScopedJuceInitialiser_GUI juce;
    // The tool's own executable is passed on, so the run can start itself as "--scan-one" children
    // and find the "vst3" folder beside it.
    const auto self =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString();
    return vren::refresh::runRefresh(*options, self, std::cout);
}
