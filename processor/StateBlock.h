#pragma once

// A saved state is outside input: it comes from a file the user picked or from the
// standalone host's settings. JUCE's AudioProcessor::getXmlFromBinary trusts the block it is
// given and reads past its end on some malformed ones, so every block is checked here first.
//
// True when the block has the layout AudioProcessor::copyXmlToBinary writes: the magic
// "VC2!", a little-endian 32-bit text length that is positive and fits inside the block,
// and that many bytes of well-formed UTF-8 text without a NUL in them.
bool isReadableStateBlock(const void* data, int sizeInBytes);
