// Forced into JUCE's graphics module on Windows builds. libjpeg's Windows
// configuration leaves out its `boolean` typedef once <windows.h> has declared
// one globally, but JUCE includes the library inside a namespace of its own and
// then imports `boolean` from there; this gives that namespace the type.
#pragma once
namespace juce
{
namespace jpeglibNamespace
{
typedef unsigned char boolean;
}
} // namespace juce
