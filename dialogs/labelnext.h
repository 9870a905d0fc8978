// Labels that count: the pattern of the Label Multiple Objects command. A pattern is "=" + stem +
// "{...}" + suffix, where the stem ends in the character that counts and the suffix holds the
// closing brackets of the subscripts that end the label.
#pragma once

// Units of a pattern or label buffer, terminator included.
inline constexpr int kLabelPatternCapacity = 256;

// The label for the current object into label, and the pattern advanced to the next one. A pattern
// that is not yet one ("=" ... "{...}" ...) is read as a typed label and made one first. A stem
// that would no longer fit the buffer is not advanced: the labels then repeat. Both buffers hold
// kLabelPatternCapacity units.
void LabelNext(char16_t* pattern, char16_t* label);
