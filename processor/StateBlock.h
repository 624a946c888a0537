#pragma once

#include <cstddef>
#include <cstdint>

// A saved state is outside input: it comes from a file the user picked or from the
// standalone host's settings. JUCE's AudioProcessor::getXmlFromBinary trusts the block it is
// given and reads past its end on some malformed ones, so every block is checked here first.
//
// True when the block has the layout AudioProcessor::copyXmlToBinary writes: the magic
// "VC2!", a little-endian 32-bit text length that is positive and fits inside the block,
// and that many bytes of well-formed UTF-8 text without a NUL in them, holding one XML
// element, with what it contains, in the form JUCE's XmlElement writes and within the limits
// below; before it only the declaration, and no "<!" and no "<?" anywhere else.
//
// The checks guard JUCE 7's XML parser, which a few bytes can stop for good or for seconds:
// - XmlDocument, ValueTree::fromXml and the trees' destructors recurse once per level of
//   element nesting, so a block nested deeply enough overflows the stack.
// - XmlDocument::readChildElements loops forever on a processing instruction followed by
//   text inside an element ("<A><?x?>y</A>"), and a document type declaration brings entity
//   expansion with it. A saved state holds neither, nor comments or CDATA sections.
// - ValueTree::fromXml decodes an attribute whose name starts with "base64:" into a memory
//   block of whatever size the value declares ("-1." asks for all of memory); a state of ours
//   holds no binary values, so such an attribute is refused wherever it stands.
// - An entity reference that is not one of XML's own, or that names no character, makes the
//   parser scan ahead to the next ';' wherever it stands, or store a character that is not
//   one; JUCE writes neither.
// - Parsing, turning the XML into a tree and saving it again take time for every element and
//   attribute, saving an element takes time for every pair of its attributes, and an
//   attribute value is copied anew for every entity reference in it. A state as large as a
//   few megabytes could hold enough of any of these to stall the app for seconds.
//
// The scan follows the parser's own reading of the text, so what it counts is what the
// parser meets; where the two could read a byte differently the block is refused.
bool isReadableStateBlock(const void* data, int sizeInBytes);

// Limits of a readable state. A state of ours has two levels (the root and one entry per
// parameter), 58 elements and two attributes on each entry; the limits leave room for the
// unknown entries JUCE's tree keeps and for a later version's larger states.
inline constexpr int maxStateDepth = 256;
inline constexpr int maxStateElements = 4096;
inline constexpr int maxStateAttributes = 8192;
inline constexpr int maxElementAttributes = 64;

// The copying that the entity references in attribute values cost the parser, in bytes, over
// the whole state: for each value, its length once read times one more than the number of
// its entity references and of the characters that JUCE would write as one. Counting the
// latter keeps the limit for the state the processor saves again after loading this one.
inline constexpr uint64_t maxStateValueCopying = uint64_t(1) << 32;

// What a value that a save writes as the given UTF-8 text costs toward maxStateValueCopying
// when that save is loaded: its length in bytes times one more than the number of characters
// XmlElement writes as references.
uint64_t writtenValueCopying(const char* utf8, std::size_t bytes);

// The longest text JUCE writes a number as: var's double form has at most 23 characters, as in
// "-0.00001234567890123457" and "-1.234567890123457e-300". A parameter's value saves as one.
inline constexpr std::size_t longestWrittenNumber = 23;
