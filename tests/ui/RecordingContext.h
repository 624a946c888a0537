/*
 * Stands in for a real renderer so tests can inspect what a draw call asked for. It keeps a
 * current transform and fill, saved and restored as a stack. Every fill copies that state at the
 * moment it is made, so tests can index the fills in drawing order. All clip queries report
 * everything as visible, so drawing code never skips a step.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace uitest
{
// A graphics context that draws nothing and keeps every fill it is asked for:
// the fill type in force and the filled outline in the caller's coordinates.
// Strokes, ellipses and thick lines all arrive here as filled paths.
class RecordingContext : public juce::LowLevelGraphicsContext
{
public:
    // Path already mapped through the transform in force when it was filled.
    struct Fill
    {
        juce::FillType fill;
        juce::Path path;
    };

    // Appended in drawing order; an extra fill shifts the index of every later one.
    std::vector<Fill> fills;

    bool isVectorDevice() const override { return true; }
    void setOrigin(juce::Point<int> o) override
    {
        // The translation comes before the existing transform, so the new origin is given in
        // current user space: origin (10, 20) maps point (1, 1) to (11, 21) before any earlier
        // transform applies.
        state.transform = juce::AffineTransform::translation(o).followedBy(state.transform);
    }
    void addTransform(const juce::AffineTransform& t) override
    {
        // As with setOrigin, t acts first and the accumulated transform after it.
        state.transform = t.followedBy(state.transform);
    }
#if JUCE_MAJOR_VERSION >= 8
    float getPhysicalPixelScaleFactor() const override
    {
        return 1.0f;
    }
#else
    float getPhysicalPixelScaleFactor() override
    {
        return 1.0f;
    }
#endif

    // Clipping is ignored and always reported as leaving something visible.
    bool clipToRectangle(const juce::Rectangle<int>&) override
    {
        return true;
    }
    bool clipToRectangleList(const juce::RectangleList<int>&) override
    {
        return true;
    }
    void excludeClipRectangle(const juce::Rectangle<int>&) override {}
    void clipToPath(const juce::Path&, const juce::AffineTransform&) override {}
    void clipToImageAlpha(const juce::Image&, const juce::AffineTransform&) override {}
    bool clipRegionIntersects(const juce::Rectangle<int>&) override
    {
        return true;
    }
    juce::Rectangle<int> getClipBounds() const override
    {
        // A fixed 20000-pixel square around the origin stands in for an unbounded clip.
        return { -10000, -10000, 20000, 20000 };
    }
    bool isClipEmpty() const override
    {
        return false;
    }

    void saveState() override
    {
        stack.push_back(state);
    }
    // Must follow a matching saveState, since it pops the stack.
    void restoreState() override
    {
        state = stack.back();
        stack.pop_back();
    }
    // The layer's opacity is dropped, so fills inside a layer are recorded with their own alpha.
    void beginTransparencyLayer(float) override
    {
        saveState();
    }
    void endTransparencyLayer() override
    {
        restoreState();
    }

    void setFill(const juce::FillType& f) override
    {
        state.fill = f;
    }
    void setOpacity(float o) override
    {
        // Alters only the current fill; a later setFill replaces it.
        state.fill.setOpacity(o);
    }
    void setInterpolationQuality(juce::Graphics::ResamplingQuality) override {}

    void fillRect(const juce::Rectangle<int>& r, bool) override
    {
        fillRect(r.toFloat());
    }
    void fillRect(const juce::Rectangle<float>& r) override
    {
        juce::Path p;
        p.addRectangle(r);
        // An empty transform here; fillPath still applies the state's transform.
        fillPath(p, {});
    }
    void fillRectList(const juce::RectangleList<float>& list) override
    {
        for (auto& r : list)
            fillRect(r);
    }
    void fillPath(const juce::Path& path, const juce::AffineTransform& t) override
    {
        juce::Path p(path);
        // The path's own transform acts first, then the accumulated one.
        p.applyTransform(t.followedBy(state.transform));
        // The fill is copied now, so a later setFill leaves recorded entries unchanged.
        fills.push_back({ state.fill, p });
    }
    void drawImage(const juce::Image&, const juce::AffineTransform&) override {}
    void drawLine(const juce::Line<float>& line) override
    {
        juce::Path p;
        // Thin lines are recorded as 1-pixel-thick filled segments.
        p.addLineSegment(line, 1.0f);
        fillPath(p, {});
    }

    void setFont(const juce::Font& f) override
    {
        // Kept only so getFont can return it; glyph drawing records nothing, so text never shows
        // up in fills.
        font = f;
    }
    const juce::Font& getFont() override
    {
        return font;
    }
#if JUCE_MAJOR_VERSION >= 8
    void drawGlyphs(juce::Span<const uint16_t>, juce::Span<const juce::Point<float>>,
                    const juce::AffineTransform&) override
    {
    }
    std::unique_ptr<juce::ImageType> getPreferredImageTypeForTemporaryImages() const override
    {
        return std::make_unique<juce::SoftwareImageType>();
    }
    uint64_t getFrameId() const override
    {
        // A constant frame id.
        return 0;
    }
#else
    void drawGlyph(int, const juce::AffineTransform&) override {}
#endif

private:
    // What saveState and restoreState carry. The font lies outside it, so restoreState leaves the
    // font as it is.
    struct State
    {
        juce::AffineTransform transform;
        juce::FillType fill;
    };

    State state;
    std::vector<State> stack;
#if JUCE_MAJOR_VERSION >= 8
    juce::Font font{ juce::FontOptions {} };
#else
    juce::Font font;
#endif
};
} // namespace uitest
