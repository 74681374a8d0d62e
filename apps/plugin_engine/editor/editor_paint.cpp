// The editor's painting: the panel's static parts from a cached image, the state-dependent
// parts and the LCD drawn over it on every paint, the knob tooltip and the overlay that says
// why no machine runs.
#include <algorithm>
#include <cmath>

#include "apps/plugin_engine/editor/draw_backend.h"
#include "apps/plugin_engine/editor/vq4k_editor.h"
#include "apps/plugin_engine/vq4k_processor.h"
#include "vpanel/lcd_painters.h"
#include "vpanel/panel_layout.h"

namespace vq4keditor {

namespace {

const juce::Colour kBoxColour = juce::Colour(20, 22, 26).withAlpha(0.92f);
const juce::Colour kStripColour{24, 30, 34};

// The cached panel image holds at most this many pixels (the largest editor at twice its
// size): a host's odd pixel scale must not make it allocate a giant image.
constexpr double kMaxImagePixels = 2.0 * 2.0 * kMaxWidth * kMaxHeight;

float imageScale(float physical, int width, int height) {
    const double area = static_cast<double>(std::max(1, width)) * std::max(1, height);
    const double k = std::min(std::max(1.0, static_cast<double>(physical)), std::sqrt(kMaxImagePixels / area));
    return static_cast<float>(std::max(1.0, k));
}

}  // namespace

void Vq4kEditor::paint(juce::Graphics& g) {
    const double start = juce::Time::getMillisecondCounterHiRes();
    g.fillAll(kStripColour);
    if (m_tab != panelTab) {
        g.setColour(kTabBackground);
        g.fillRect(getLocalBounds().withTrimmedTop(kTabStripHeight));
    } else {
        paintPanel(g);
    }
    m_lastPaintMs = juce::Time::getMillisecondCounterHiRes() - start;
}

void Vq4kEditor::paintPanel(juce::Graphics& g) {
    const juce::Rectangle<float> r = panelBounds();
    const VPanel::Point origin{r.getX(), r.getY()}, size{r.getWidth(), r.getHeight()};
    const float k = imageScale(g.getInternalContext().getPhysicalPixelScaleFactor(), getWidth(), getHeight());

    // The static layer, drawn again only when the size or the pixel scale changes.
    const int iw = static_cast<int>(std::lround(static_cast<float>(getWidth()) * k));
    const int ih = static_cast<int>(std::lround(static_cast<float>(getHeight()) * k));
    if (iw > 0 && ih > 0 &&
        (!m_staticImage.isValid() || m_staticImage.getWidth() != iw || m_staticImage.getHeight() != ih)) {
        m_staticImage = juce::Image(juce::Image::ARGB, iw, ih, true);
        juce::Graphics ig(m_staticImage);
        ig.addTransform(juce::AffineTransform::scale(k));
        DrawBackend layer(ig, m_mouse, m_typeface);
        layer.mode = DrawBackend::staticOnly;
        VPanel::drawPanel(m_model, layer, origin, size);
        layer.flushPath();
    }
    if (m_staticImage.isValid()) g.drawImageTransformed(m_staticImage, juce::AffineTransform::scale(1.0f / k));

    // The dynamic layer with the LCD.
    DrawBackend live(g, m_mouse, m_typeface);
    live.mode = DrawBackend::dynamicOnly;
    live.customPainter = [this, &g](juce::Rectangle<float> area) { paintLcd(g, area); };
    VPanel::drawPanel(m_model, live, origin, size);
    live.flushPath();

    if (!live.tooltipText().empty() && m_mouse.inside) {
        const juce::Font font(14.0f);
        const juce::String tip = juce::String::fromUTF8(live.tooltipText().c_str());
        const juce::Rectangle<float> box(m_mouse.x + 14.0f, m_mouse.y + 16.0f, font.getStringWidthFloat(tip) + 12.0f,
                                         20.0f);
        g.setColour(kBoxColour);
        g.fillRoundedRectangle(box, 3.0f);
        g.setFont(font);
        g.setColour(kTextColour);
        g.drawText(tip, box, juce::Justification::centred, false);
    }

    if (!m_processor.hasMachine() && !m_processor.poweredOff) paintOverlay(g, r);
}

void Vq4kEditor::paintOverlay(juce::Graphics& g, juce::Rectangle<float> panel) {
    const juce::Rectangle<float> box = panel.withSizeKeepingCentre(0.62f * panel.getWidth(), 0.22f * panel.getHeight());
    g.setColour(kBoxColour);
    g.fillRoundedRectangle(box, 8.0f);
    g.setColour(kTextColour);
    g.setFont(juce::Font(std::max(13.0f, 0.024f * panel.getHeight())));
    const juce::Rectangle<float> area =
        box.reduced(std::min(18.0f, box.getWidth() / 2.0f), std::min(18.0f, box.getHeight() / 2.0f));
    // The status's first line: what is wrong (the Settings tab shows the whole status, with
    // the folders searched).
    const std::string status = m_processor.statusText();
    const juce::String text =
        juce::String(status.substr(0, status.find('\n'))) +
        "\n\nSettings -> \"Choose the VQ4400 folder...\" (the folder with flash.bin; boot-362.bin beside it or in "
        "its 'full FW' subfolder; hd44780_a00.bin optional).";
    g.drawFittedText(text, area.toNearestInt(), juce::Justification::centred, 6);
}

void Vq4kEditor::paintLcd(juce::Graphics& g, juce::Rectangle<float> area) {
    const VPanel::LcdCells cells =
        VPanel::makeLcdCells(m_lcd.line1.data(), m_lcd.line2.data(), m_lcd.displayOn, m_lcd.cgram.data());
    DrawBackend lcd(g, m_mouse, m_typeface);
    VPanel::drawLcdCells(lcd, cells, m_glyphs, {area.getX(), area.getY()}, {area.getRight(), area.getBottom()});
    lcd.flushPath();
}

}  // namespace vq4keditor
