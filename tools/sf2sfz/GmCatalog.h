// The instrument files the studio's catalog names, and which SoundFont preset fills each.
#pragma once
#include "SoundFont.h"

namespace sf2sfz
{
struct CatalogEntry
{
    int id;           // General MIDI program number, 128..130 for the drum kits
    const char* name; // instrument file name without ".sfz"
};

/** The catalog: 40 General MIDI programs and three drum kits (the studio engine's instrument map). */
const std::vector<CatalogEntry>& catalog();

bool isDrumKit (const CatalogEntry& entry) noexcept;

/** Index of the preset that plays this entry, or -1 when the SoundFont has none. Programs come from
    bank 0; the kits from bank 128: the Standard kit, the TR-808 kit (program 25) and a kit named
    909 or else the Electronic kit (program 24), each falling back to the Standard kit. */
int presetFor (const sf2::SoundFont& font, const CatalogEntry& entry);
} // namespace sf2sfz
