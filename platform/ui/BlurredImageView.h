#pragma once
// An image filling the view (aspect fill) on a background colour, seen through a blur effect:
// what an ImageView under a VisualEffectView shows, drawn from one finished picture. The blur
// works at the reduced size it is drawn at. The picture for a size and scale can be made
// before the first frame that shows it, on a worker (`prepare`); a view drawn while it is
// not ready yet, or at another size or scale, makes its own.
#include <memory>

#include "ui/Image.h"
#include "ui/View.h"
#include "ui/VisualEffectView.h"

namespace ui {

class BlurredImageView : public View {
public:
    using Ptr = std::shared_ptr<BlurredImageView>;
    // Without an image the view shows the background under the effect's tint.
    BlurredImageView(Image::Ptr image, BlurEffect effect, Color background, const Rect& frame = {});
    ~BlurredImageView() override;
    const char* className() const override { return "BlurredImageView"; }
    const Image::Ptr& image() const;

    // The finished picture of `image` at `size` points and `scale`, made on the calling thread
    // (pure pixels: any thread).
    static Image::Ptr picture(const Image::Ptr& image, Size size, double scale, BlurEffect effect,
                              bool dark, Color background);
    // Starts making that picture on a worker. The last kPrepared pictures asked for are kept
    // until a view of the same image, size, scale and look takes them.
    static void prepare(Image::Ptr image, Size size, double scale, BlurEffect effect, bool dark,
                        Color background);
    static constexpr std::size_t kPrepared = 3;
    // How many pictures views took from `prepare` and how many they made themselves.
    static long preparedPicturesTaken();
    static long picturesMadeWhileDrawing();
};

}  // namespace ui
