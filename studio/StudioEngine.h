// The live studio engine: 16 sampler channels, pads and scenes, inputs, effect chains, master bus.
#pragma once

class StudioEngine
{
public:
    StudioEngine() = default;
    ~StudioEngine() = default;
};
