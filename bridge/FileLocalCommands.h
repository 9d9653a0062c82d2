// The file commands that work on local folders: information, listing, reading, writing,
// creating, deleting, copying and moving. Changes are confined by FileScope; nothing throws.
#pragma once
#include "bridge/FilePathPolicy.h"

namespace qorfs
{
using Arguments = juce::Array<juce::var>;

juce::var baseFolderUris (const Arguments& args, const FileScope& scope);
juce::var fileInfo (const Arguments& args, const FileScope& scope);
juce::var listFolder (const Arguments& args, const FileScope& scope);
juce::var readFile (const Arguments& args, const FileScope& scope);
juce::var writeFile (const Arguments& args, const FileScope& scope);
juce::var makeFolder (const Arguments& args, const FileScope& scope);
juce::var deleteEntry (const Arguments& args, const FileScope& scope);
juce::var copyEntry (const Arguments& args, const FileScope& scope);
juce::var moveEntry (const Arguments& args, const FileScope& scope);
} // namespace qorfs
