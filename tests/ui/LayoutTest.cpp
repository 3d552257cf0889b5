// The panel as it stands after construction: every widget's kind, name, text,
// font, place and visibility, and the settings that make the bar a display.

#include "ui/PanelFixture.h"

#include "support/MessagePump.h"

#include <iterator>
#include <stdexcept>

namespace
{
// A row describes one child of the panel, and its position in the table is also that child's
// index. Lookup goes by the field column, which holds the component ID; the component name is only
// compared.
struct WidgetRow
{
    const char* field;
    const char* componentName;
    const char* text;
    float fontHeight; // 0: the framework's default font, not checked
    bool bold;
    const char* typeface; // null: the framework's default typeface
    juce::Rectangle<int> bounds;
    bool visible;
};

// The panel's widgets in creation order. Captions are shown as set through
// the translation lookup, which has no translations installed here.
const WidgetRow widgetTable[] = {
    {"midiInputBox", "new combo box", "", 0, false, nullptr, {208, 64, 136, 16}, false},
    {"midiOutputBox", "new combo box", "", 0, false, nullptr, {208, 112, 136, 16}, false},
    {"fileNameLabel", "new label", "", 13.0f, false, nullptr, {16, 216, 240, 16}, false},
    {"updateButton", "new button", "exit", 0, false, nullptr, {272, 192, 80, 32}, true},
    {"mainTextLabel", "new label", "", 14.0f, false, "Arial", {16, 192, 240, 16}, false},
    {"progressSlider", "new slider", "", 0, false, nullptr, {16, 136, 328, 16}, true},
    {"statusLabel", "new label", "Communication Error (E01)", 16.0f, true, "Arial", {16, 160, 328, 20}, true},
    {"skipVersionCheckToggle",
     "new toggle button",
     "skip version check",
     0,
     false,
     nullptr,
     {16, 104, 128, 24},
     false},
    {"midiInputCaption", "new label3", "MIDI Input:", 15.0f, false, nullptr, {208, 40, 88, 16}, false},
    {"midiOutputCaption", "new label4", "MIDI Output:", 15.0f, false, nullptr, {208, 88, 96, 16}, false},
    {"targetDeviceCaption", "new label5", "Target Device:", 16.0f, true, nullptr, {8, 16, 96, 16}, true},
    {"currentVersionCaption", "new label6", "Current Version:", 16.0f, true, nullptr, {8, 48, 112, 16}, true},
    {"latestVersionCaption", "new label7", "Latest Version:", 16.0f, true, nullptr, {8, 80, 112, 16}, true},
    {"targetDeviceLabel", "new label8", "", 16.0f, false, nullptr, {136, 16, 216, 16}, true},
    {"currentVersionLabel", "new label9", "", 16.0f, false, nullptr, {136, 48, 64, 16}, true},
    {"latestVersionLabel", "new label10", "", 16.0f, false, nullptr, {136, 80, 64, 16}, true},
    // Made last, and shown only when the run's log cannot be written.
    {"logNoticeLabel", "log notice", "", 13.0f, false, nullptr, {16, 200, 248, 16}, false},
};

// The casts sort the widget by kind. The text button and the toggle both match juce::Button, so
// one branch reads "exit" and "skip version check" alike. A kind with no branch, such as the
// slider, gives an empty string, which is what its row holds.
juce::String shownText(juce::Component& widget)
{
    if (auto* label = dynamic_cast<juce::Label*>(&widget))
        return label->getText();
    if (auto* button = dynamic_cast<juce::Button*>(&widget))
        return button->getButtonText();
    if (auto* box = dynamic_cast<juce::ComboBox*>(&widget))
        return box->getText();
    return {};
}

/** The widget whose component ID is the row's field name. */
juce::Component& widgetOf(juce::Component& panel, const WidgetRow& row)
{
    // The search goes by component ID, not component name: the first row is found as
    // "midiInputBox", although its name is "new combo box".
    auto* widget = panel.findChildWithID(row.field);
    if (widget == nullptr)
        throw std::logic_error(std::string("the panel has no child ") + row.field);
    return *widget;
}

// Finds each widget by ID, so child order plays no part. The non-fatal EXPECT lets one call report
// each misplaced widget by its field.
void expectBoundsAsTable(juce::Component& panel)
{
    for (const auto& row : widgetTable)
        EXPECT_EQ(widgetOf(panel, row).getBounds(), row.bounds) << row.field;
}
} // namespace

using Layout = PanelFixture;

// No MIDI port at all: the panel shows E01 and the check never runs, which
// leaves every other widget as construction made it.
TEST_F(Layout, EveryWidgetWithItsNameTextFontPlaceAndVisibility)
{
    // A device is created, but both lists are empty and -1 equals no position, so no port leads to
    // it.
    installPorts({}, {}, -1, -1, standardBehaviour());
    auto& panel = makePanel();

    EXPECT_EQ(panel.getWidth(), 360);
    EXPECT_EQ(panel.getHeight(), 240);
    // This check is fatal because the loop below uses one index for rows and children. The count
    // is 17, one more than MainComponentWidgets holds, since the log notice is not among its
    // fields.
    ASSERT_EQ(panel.getNumChildComponents(), int(std::size(widgetTable)));

    for (int i = 0; i < int(std::size(widgetTable)); ++i)
    {
        const auto& row = widgetTable[i];
        SCOPED_TRACE(row.field);
        // Children keep their creation order; the row's ID finds the same one.
        auto& widget = widgetOf(panel, row);
        EXPECT_EQ(panel.getChildComponent(i), &widget);

        EXPECT_EQ(widget.getName(), row.componentName);
        EXPECT_EQ(shownText(widget), row.text);
        EXPECT_EQ(widget.getBounds(), row.bounds);
        EXPECT_EQ(widget.isVisible(), row.visible);

        // Fonts, justification and colours are read from labels alone, so the 0 font heights of
        // the boxes, buttons and slider are never compared.
        if (auto* label = dynamic_cast<juce::Label*>(&widget))
        {
            const auto font = label->getFont();
            EXPECT_FLOAT_EQ(font.getHeight(), row.fontHeight);
            EXPECT_EQ(font.isBold(), row.bold);
            if (row.typeface != nullptr)
                EXPECT_EQ(font.getTypefaceName(), row.typeface);
            else
                EXPECT_EQ(font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());

            // The numbers are table positions: 6 is the status label, and 10 to 12 are the
            // captions for target device, current version and latest version. A row inserted above
            // them shifts these positions, so the numbers must change with it.
            const bool centred = i == 6 || (i >= 10 && i <= 12);
            EXPECT_EQ(label->getJustificationType(),
                      centred ? juce::Justification::centred : juce::Justification::centredLeft);
            EXPECT_FALSE(label->isEditableOnSingleClick());
            EXPECT_FALSE(label->isEditableOnDoubleClick());
            // The first two hex digits are the alpha: ff makes the text opaque black, 00 makes the
            // background fully transparent.
            EXPECT_EQ(label->findColour(juce::TextEditor::textColourId), juce::Colour(0xff000000));
            EXPECT_EQ(label->findColour(juce::TextEditor::backgroundColourId), juce::Colour(0x00000000));
        }
    }
}

TEST_F(Layout, PortListsAndBarAreConfiguredAsReadOnly)
{
    installPorts({}, {}, -1, -1, standardBehaviour());
    // widgets() dereferences what makePanel creates, so the panel has to be made first.
    makePanel();
    auto& w = widgets();

    EXPECT_EQ(w.midiInputBox.getTextWhenNothingSelected(), "No Input Device");
    EXPECT_EQ(w.midiInputBox.getTextWhenNoChoicesAvailable(), "(None)");
    EXPECT_EQ(w.midiOutputBox.getTextWhenNothingSelected(), "No Output Device");
    EXPECT_EQ(w.midiOutputBox.getTextWhenNoChoicesAvailable(), "(none)");
    for (auto* box : {&w.midiInputBox, &w.midiOutputBox})
    {
        EXPECT_FALSE(box->isTextEditable());
        EXPECT_EQ(box->getJustificationType(), juce::Justification::centredLeft);
    }

    auto& bar = w.progressSlider;
    EXPECT_EQ(bar.getSliderStyle(), juce::Slider::LinearBar);
    EXPECT_EQ(bar.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_DOUBLE_EQ(bar.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(bar.getMaximum(), 10.0);
    EXPECT_DOUBLE_EQ(bar.getInterval(), 1.0);
    EXPECT_DOUBLE_EQ(bar.getValue(), 0.0);
    EXPECT_EQ(bar.findColour(juce::Slider::thumbColourId), juce::Colour(0xff808080));
    EXPECT_FALSE(w.skipVersionCheckToggle.getToggleState());
}

TEST_F(Layout, ANewSizeLeavesEveryWidgetInPlaceAndThePanelIsWhite)
{
    installPorts({}, {}, -1, -1, standardBehaviour());
    auto& panel = makePanel();

    // Tries one size above and one below the panel's own 360 by 240. At 100 by 50 the update
    // button, which starts at x 272, lies wholly outside the panel and must still keep its bounds.
    panel.setSize(500, 400);
    expectBoundsAsTable(panel);
    panel.setSize(100, 50);
    expectBoundsAsTable(panel);

    // The first size comes back before the picture is taken because the second sample point needs
    // it: at 100 by 50, pixel (357, 237) would lie outside the image.
    panel.setSize(360, 240);
    const auto image = panel.createComponentSnapshot(panel.getLocalBounds(), false);
    // Two corners that no widget covers.
    EXPECT_EQ(image.getPixelAt(2, 2), juce::Colour(0xffffffff));
    // The last pixel is (359, 239), so this point is two pixels in from the far corner.
    EXPECT_EQ(image.getPixelAt(357, 237), juce::Colour(0xffffffff));
}
