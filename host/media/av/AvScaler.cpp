#include "AvScaler.h"

bool AvScaler::Scale(const AvPicture& picture, AVFrame* out) {
    // The cached context is reused while nothing changed, replaced otherwise; on failure the
    // old one is already freed, so the handle takes whatever comes back.
    FContext.reset(sws_getCachedContext(FContext.release(), picture.Width, picture.Height, picture.Format,
                                        out->width, out->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                        nullptr, nullptr));
    if (!FContext) return false;
    sws_scale(FContext.get(), picture.Planes, picture.Strides, 0, picture.Height, out->data, out->linesize);
    return true;
}
