#pragma once

// How much of a stored file each reader takes. Files travel between machines and people, so a reader
// must refuse a hostile one before it costs the app its memory or its time: a file over its kind's size
// is refused before it is read (see jsonio::readDocumentFile), and nesting deeper than documentDepth is
// refused while parsing, before any tree is built (see jsonio::parseDocument).
//
// The sizes sit well above the largest real file of each kind; what makes a small file expensive is
// nesting, which the depth limit stops after a few hundred bytes. Parsed into a tree, a document costs
// up to about 27 times its size in memory (measured: 16 MiB of "[{},{},...]" takes 440 MiB, of
// "[0,0,...]" 128 MiB), so no tree reader's limit lets a file take more than about 900 MiB. The browser
// index is read into cards as it streams, never as a tree, and costs about its size.

#include <cstdint>

namespace vren::storage::limits
{

inline constexpr std::uintmax_t mebibyte = 1024u * 1024u;

/** A set's project.json: every parameter of every slot, and the snapshot sides. A rack of 16 large
    instruments (2,000 parameters each) and 64 effects (100 each), all captured on both sides, writes about
    17 MiB. */
inline constexpr std::uintmax_t projectBytes = 32 * mebibyte;
/** One preset document: a definition, its metadata and a few extra keys. */
inline constexpr std::uintmax_t presetBytes = 4 * mebibyte;
/** One template: pages of encoders, macros and the importer's raw source. */
inline constexpr std::uintmax_t templateBytes = 16 * mebibyte;
/** The browser index: 50,000 cards with eight macros each, about 1.5 KiB a card, fill 75 MiB; streamed into
    cards. */
inline constexpr std::uintmax_t browserIndexBytes = 256 * mebibyte;
/** The plugin index, the plugin registry and the artwork manifest: one entry per plugin (or image),
    about half a kilobyte each. */
inline constexpr std::uintmax_t pluginIndexBytes = 16 * mebibyte;
inline constexpr std::uintmax_t registryBytes = 16 * mebibyte;
inline constexpr std::uintmax_t manifestBytes = 16 * mebibyte;
/** The refresh tool's scan cache in the library: one scan per plugin bundle. Refusing it costs a rescan. */
inline constexpr std::uintmax_t scanCacheBytes = 32 * mebibyte;
/** What one scan child reports of one plugin bundle: its classes, parameters and programs. */
inline constexpr std::uintmax_t scanResultBytes = 32 * mebibyte;
/** The two local settings files of the app: one line per located plugin or MIDI device. */
inline constexpr std::uintmax_t settingsBytes = 4 * mebibyte;

/** One plugin's state in a set or beside a preset: samplers keep their samples in it, so real ones reach a
    few hundred MiB. Never parsed here: handed to the plugin whole, so this is also what a hostile one costs.
 */
inline constexpr std::uintmax_t pluginStateBytes = 512 * mebibyte;

/** How deeply a value under a document's top-level key may nest (the value itself counts as one): far
    deeper than any document of ours, far shallower than the stack of the JSON library's recursive writer
    and copier. A document parsed as a tree may so nest documentDepth + 1 levels, its root included. */
inline constexpr int documentDepth = 512;

} // namespace vren::storage::limits
