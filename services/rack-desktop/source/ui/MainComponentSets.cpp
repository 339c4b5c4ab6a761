// Set actions: save, save as, load, new. A set is a ".vrenrack" folder with the project document and the
// plugins' state files; failures are logged and the application plays on with what it has.

#include "MainComponent.h"

#include "PluginStateIO.h"
#include "ProjectIO.h"
#include "ProjectId.h"

#include <exception>

using vren::core::TargetType;

namespace
{
constexpr const char* setExtension = ".vrenrack";
}

void MainComponent::saveSetTo(const juce::File& target)
{
    auto path = target.getFullPathName();
    if (!path.endsWithIgnoreCase(setExtension))
        path += setExtension;
    const juce::File folder(path);
    // The name follows the folder even when the save then fails: it is what the user just typed.
    model.project().project.name = folder.getFileNameWithoutExtension().toStdString();
    try
    {
        const auto& pair = model.controller().snapshots();
        auto& saved = model.project().snapshots;
        saved.hasA = pair.hasA;
        saved.hasB = pair.hasB;
        saved.a = pair.a;
        saved.b = pair.b;
        saved.morph = pair.morph;
        // State files first, so every slot names its current file when the document is written.
        plugin_state_io::writeSlotStates(model.host(), rack_(), folder);
        vren::project::save(model.project(), folder.getFullPathName().toStdString());
        currentSetFile = folder;
        refresh();
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog(juce::String("Vren Rack save failed: ") + juce::String::fromUTF8(e.what()));
    }
}

void MainComponent::doSaveAs()
{
    (void)setsDir().createDirectory();
    const auto initial =
        currentSetFile != juce::File()
            ? currentSetFile
            : setsDir().getChildFile(juce::String::fromUTF8(model.project().project.name.c_str()) +
                                     setExtension);
    launchChooser_({"Save set as", initial, "*.vrenrack",
                    juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                        juce::FileBrowserComponent::canSelectDirectories |
                        juce::FileBrowserComponent::warnAboutOverwriting},
                   true,
                   [this](const juce::File& result)
                   {
                       if (result != juce::File())
                           saveSetTo(result);
                   });
}

void MainComponent::doSave()
{
    if (currentSetFile != juce::File() && currentSetFile.getParentDirectory().isDirectory())
        saveSetTo(currentSetFile);
    else
        doSaveAs();
}

void MainComponent::doLoad()
{
    (void)setsDir().createDirectory();
    chooseItem_({"Load set", setsDir(), "*.vrenrack",
                 juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                     juce::FileBrowserComponent::canSelectDirectories},
                BundleKind::set(), [this](const juce::File& result) { loadSetFrom(result); });
}

void MainComponent::loadSetFrom(const juce::File& setFolder)
{
    if (setFolder == juce::File())
        return;
    closeEditorWindow_();
    try
    {
        auto loaded = vren::project::load(setFolder.getFullPathName().toStdString());
        model.project() = std::move(loaded);
        auto& project = model.project().project;
        project.name = setFolder.getFileNameWithoutExtension().toStdString();
        plugin_state_io::reloadSlots(model.host(), model.engine(), rack_(), setFolder);
        currentSetFile = setFolder;
        midiLockTrack = -1;

        // The morph position comes back without being applied: the plugins keep the states just loaded.
        const auto saved = model.project().snapshots;
        model.controller().restoreSnapshots(saved.a, saved.hasA, saved.b, saved.hasB, saved.morph);

        // The engine has one input device for all tracks: the first live-input track's.
        for (int t = 0; t < vren::core::Rack::trackCount; ++t)
        {
            const auto& voice = rack_().track(t).voice;
            if (voice && voice->targetType == TargetType::AudioInput && !voice->inputDevice.empty())
            {
                model.engine().setInputDevice(voice->inputDevice, model.host(), rack_());
                break;
            }
        }
        refresh();
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog(juce::String("Vren Rack load failed: ") + juce::String::fromUTF8(e.what()));
        // Whatever was replaced before the failure stays; the sound and the views must follow it rather than
        // keep showing or playing a mix of the old set and the new one.
        model.engine().rebuildGraph(model.host(), rack_());
        refresh();
    }
}

void MainComponent::doNewSet()
{
    closeEditorWindow_();
    model.engine().releaseGraph();
    model.host().clear();
    model.project() = vren::project::ProjectFile{};
    model.project().project.projectId = vren::storage::generateProjectId();
    currentSetFile = juce::File();
    midiLockTrack = -1;
    model.controller().clearSnapshots();
    model.engine().rebuildGraph(model.host(), rack_());
    refresh();
}
