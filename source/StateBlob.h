#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// Reading a saved state that may be damaged or hostile. A host hands back whatever its project
// file holds; nothing in it may crash, hang or quietly reset the plug-in.
namespace state_blob
{
// Largest XML text taken at all; a real state's is a few hundred bytes.
inline constexpr std::size_t maxBlobBytes = 16u << 20;
// Deepest element nesting taken; a real state nests two levels.
inline constexpr int maxNesting = 16;
// Longest attribute value kept; a real one is a parameter ID or a number.
inline constexpr std::size_t maxAttributeBytes = 4096;
// Most tags and longest tag (values emptied) taken; a real state has 16 tags of some 50 bytes.
inline constexpr int maxElements = 4096;
inline constexpr std::size_t maxTagBytes = 65536;

// The XML of a complete, well-formed state blob (magic, length, UTF-8 XML text, zero byte),
// or null. Refuses before parsing what the XML parser cannot be trusted with: a wrong length,
// a missing terminator (any strict prefix of a good blob), bad UTF-8 and deep nesting.
std::unique_ptr<juce::XmlElement> parse(const void* data, std::size_t size);

// The length the blob's header gives its XML text (what follows the text is not the parser's
// business), or 0 when the blob has no such header.
std::size_t textLength(const void* data, std::size_t size) noexcept;

// The elements of an XML text and nothing else: tags with their attributes, attribute values
// longer than maxAttributeBytes emptied, text, comments, CDATA and declarations left out. Null
// once the nesting passes `limit`, a tag or quote does not end, a tag holds a '<', or the tags
// pass maxElements or maxTagBytes. Walks the text once without
// recursing, so it tells a parser that recurses per level what it would meet.
std::optional<std::string> skeleton(const char* text, std::size_t length, int limit,
                                    int* depthFound = nullptr);

// Nesting depth of the elements in an XML text, or -1 as for skeleton().
int nestingDepth(const char* text, std::size_t length, int limit);

// The state to restore from a parsed document, given the parameters' `current` state (a
// "PARAMS" tree with one "PARAM" (id, value) per parameter): the document's value for each
// parameter it names with a finite number, in the document's order, then every other parameter at
// its current value. A document of ours that lacks a parameter, or gives it no number, leaves that
// parameter as it is. Unknown elements and attributes are left behind. An invalid tree when the
// root element is not "PARAMS": another program's document is not ours to read.
juce::ValueTree restoredParameters(const juce::XmlElement& document, const juce::ValueTree& current);
} // namespace state_blob
