#include "ui/MainComponent.h"

MainComponent::MainComponent()
{
    setSize(360, 240);
}

void MainComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xffffffff));
}
