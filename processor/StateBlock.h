#pragma once

// A saved state is outside input: it comes from a file the user picked or from the
// standalone host's settings. JUCE's AudioProcessor::getXmlFromBinary trusts the block it is
// given and reads past its end on some malformed ones, so every block is checked here first.
//
// True when the block has the layout AudioProcessor::copyXmlToBinary writes: the magic
// "VC2!", a little-endian 32-bit text length that is positive and fits inside the block,
// and that many bytes of well-formed UTF-8 text without a NUL in them, holding at most
// `maxStateTags` '<' characters, no "<!" and no "<?" but the declaration at its very start.
//
// The last two guard JUCE 7's XML parser, which a few bytes can stop for good:
// - XmlDocument, ValueTree::fromXml and the trees' destructors recurse once per level of
//   element nesting, so a block nested deeply enough overflows the stack. Every element
//   starts with a '<', so bounding their number bounds the depth, however the text is laid
//   out. A state of ours has one element per parameter and the root.
// - XmlDocument::readChildElements loops forever on a processing instruction followed by
//   text inside an element ("<A><?x?>y</A>"), and a document type declaration brings entity
//   expansion with it. A saved state holds neither, nor comments or CDATA sections.
bool isReadableStateBlock(const void* data, int sizeInBytes);

inline constexpr int maxStateTags = 256;
