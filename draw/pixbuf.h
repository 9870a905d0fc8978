// Pixel buffers: the raster form of every picture. A buffer wraps a straight-ARGB GDI+ bitmap of
// (w + 2) x (h + 2) pixels whose one-pixel frame repeats the picture's edge, so that resampled
// drawing never reads outside the picture. Buffers are made from packed DIBs, image-file bytes,
// image files, other GDI+ images and view layers; they turn back into packed DIBs and PNG data,
// draw into a port through an affine matrix, and offer the pixel queries and edits pictures need.
// Callers hold a buffer through a PictureHandle, a separately allocated cell with its address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/gdiplus.h"
#include "plat/global_mem.h"
#include "plat/image_codec.h"

struct DrawPort;
struct DrawLayer;
struct Mat23;

struct DVNPixelBuffer {
    GpRectF bounds;       // of the whole bitmap: {0, 0, w + 2, h + 2}
    GpUnit boundsUnit;    // unit of the bounds
    int32_t width;        // w, the picture without the frame
    int32_t height;       // h
    GpBitmap* bitmap;     // owned; (w + 2) x (h + 2), 32 bpp straight ARGB
    GpStatus lastStatus;  // the last failing GDI+ status of an operation on the bitmap
    GpRect inner;         // {1, 1, w, h}: the picture inside the frame
    HGLOBAL encoded;      // cached PNG encoding, or null; dropped by every edit
    int32_t encodedSize;  // its size in bytes
    int32_t genusSerial;  // stored genus serial a picture made from it takes (78 by default)
};

// The handle of a picture's pixel buffer: a cell holding the buffer's address.
using PictureHandle = DVNPixelBuffer**;

// The genus serial of pictures; drawings (ink) take 98.
inline constexpr int32_t kPixBufGenusPicture = 78;
inline constexpr int32_t kPixBufGenusDrawing = 98;
// The widest and tallest transformed copy.
inline constexpr int kPixBufMaxTransformedSide = 2056;

// ---- colour functions (32-bit ARGB, blue in the low byte)

inline uint32_t PixBufAlpha(uint32_t p) {
    return p >> 24;
}
inline uint32_t PixBufRed(uint32_t p) {
    return p >> 16 & 0xFF;
}
inline uint32_t PixBufGreen(uint32_t p) {
    return p >> 8 & 0xFF;
}
inline uint32_t PixBufBlue(uint32_t p) {
    return p & 0xFF;
}
inline uint32_t PixBufPack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}
// The rounded value of ((255 - a) x + a y) / 255 in integer arithmetic.
inline uint32_t PixBufBlendByte(uint32_t a, uint32_t x, uint32_t y) {
    const uint32_t t = (255 - a) * x + a * y + 128;
    return (t + t / 256) / 256;
}
// True for a GDI+ pixel format that carries alpha.
inline bool PixBufFormatHasAlpha(PixelFormat format) {
    return (format & PixelFormatAlpha) != 0;
}

// ---- the pixel budget

// The pixels one document read or one paste may decode in all: twice what one picture may hold,
// which no document the program writes passes.
inline constexpr int64_t kPixBufBudgetPixels = 2 * plat::kCodecMaxPixels;

// While a scope lives, every buffer its thread makes (PixBufInit, and the decoders before they
// decode) takes its pixels from the budget; a picture that would pass it is refused before any
// pixel memory exists, and PixBufBudgetExceeded tells the reader to give up with out of memory. A
// scope opened inside another on the same thread shares the outer budget; each thread has its own.
class PixBufBudgetScope {
  public:
    PixBufBudgetScope();
    ~PixBufBudgetScope();
    PixBufBudgetScope(const PixBufBudgetScope&) = delete;
    PixBufBudgetScope& operator=(const PixBufBudgetScope&) = delete;

  private:
    bool outer_;  // a budget was open already
};
// The pixels left in the budget open on this thread; -1 without one.
int64_t PixBufBudgetLeft();
// True when the budget open on this thread refused a picture.
bool PixBufBudgetExceeded();

// ---- making buffers (each returns a new handle, or null; nothing stays allocated on failure)

// Initialises a record as a blank (all transparent) w x h buffer: inner {1, 1, w, h}, no
// encoding, genus serial 78. Refuses sizes outside 1 to 32767 and beyond plat::kCodecMaxPixels
// before anything is allocated. Returns Ok or the failing status (bitmap null then).
GpStatus PixBufInit(int32_t w, int32_t h, DVNPixelBuffer* buffer);
// A blank w x h buffer.
PictureHandle PixBufNewBlank(int32_t w, int32_t h);
// A buffer of a packed DIB held in global memory: 12- or 40-byte header, bit counts 1, 4, 8, 16,
// 24 and 32 with BI_RGB or BI_BITFIELDS; every offset is checked against the block's length.
// Top-down and bottom-up DIBs give the same buffer; its pixels are opaque.
PictureHandle PixBufFromDib(HGLOBAL dib);
// A buffer of image-file bytes held in global memory (the block stays the caller's). Unless
// keepSize is set the picture is rescaled from its own resolution to the screen's.
PictureHandle PixBufFromHGlobal(HGLOBAL bytes, int keepSize);
// A buffer of image-file bytes (copied into a global block for the decoder); null for none.
PictureHandle PixBufFromBytes(const uint8_t* bytes, size_t size, int keepSize);
// A buffer of an image file named by a wide path.
PictureHandle PixBufFromImageFile(const char16_t* path, int keepSize);
// A buffer of a GDI+ image (not taken over).
PictureHandle PixBufFromImage(int keepSize, GpImage* image);
// A buffer of an enhanced metafile: its frame's size in pixels (rescaled to the screen's
// resolution unless keepSize is set), with the metafile played into it (PixBufPlayEmf).
PictureHandle PixBufFromEmf(int keepSize, HENHMETAFILE metafile);
// Plays the metafile into the whole inner picture of a buffer. A plain metafile is played onto
// opaque white and leaves the picture opaque; an EMF+ one keeps its transparency. 1, or 0 when
// the pixels cannot be had (the buffer is left blank then).
int PixBufPlayEmf(HENHMETAFILE metafile, PictureHandle handle);
// The pixel size of a metafile's frame (0.01 mm) on its reference device; unless keep is set,
// rescaled from the reference resolution to `target` dots per inch. FALSE when the header cannot
// be read or gives no size.
BOOL WinEmfPictureSize(HENHMETAFILE metafile, int32_t* height, int32_t target, int keep,
                       int32_t* width);
// A copy of a buffer, frame included.
PictureHandle PixBufCopy(PictureHandle source);
// A buffer covering rect {left, top, right, bottom} with the source drawn through the matrix
// (source pixel coordinates to rect coordinates); null beyond 2056 pixels a side.
PictureHandle PixBufTransformedCopy(const RECT* rect, PictureHandle source, const Mat23* matrix);
// A buffer of the rectangle's size holding the layer's dirty pixels inside the rectangle
// (left, top, right, bottom in sketch pixels).
PictureHandle PixBufFromLayerRect(const RECT* rect, DrawLayer* layer);

// Frees the buffer behind a handle (bitmap, cached encoding, record) and the handle; null is
// ignored.
void ClipDataRelease(PictureHandle handle);

// ---- queries and edits

// 1 when some inner pixel has an alpha below 255.
int PixBufHasAlpha(DVNPixelBuffer* buffer);
// With a key colour (COLORREF 0x00BBGGRR; keyed false for none) on a picture without
// transparency: every pixel whose colour agrees with the key on the top five bits of each channel
// becomes transparent. A picture that has transparency already is left as it is (1). 0 on
// success.
int PixBufKeyOutColor(bool keyed, COLORREF key, DVNPixelBuffer* buffer);
// Sets the alpha of every inner pixel to 255.
void PixBufMakeOpaque(DVNPixelBuffer* buffer);
// Re-reads the bounds, sets inner to {1, 1, w, h} and rebuilds the frame from the picture's edge.
void PixBufReplicateBorder(DVNPixelBuffer* buffer);
// 1 when both have the same size and equal inner pixels.
int PixBufEqual(PictureHandle a, PictureHandle b);
// Every non-zero pixel takes the red, green and blue of rgb (first byte red) and keeps its alpha;
// 1, or 0 when the pixels cannot be locked.
int PixBufRecolour(const uint8_t rgb[3], PictureHandle handle);
// Clears target and draws source into it, clipped to the polygon of n points, with (x, y) of the
// source at target pixel (0, 0).
void PixBufCopyClipped(int x, int y, PictureHandle target, PictureHandle source, int n,
                       const GpPointF* points);
// Drops the cached PNG encoding.
void PixBufDropEncoding(DVNPixelBuffer* buffer);

// ---- output

// A packed DIB (40-byte header, 32 bpp, bottom-up) in fixed global memory of the inner picture
// composited over the background; null when memory runs out.
HGLOBAL PixBufMakeDib(PictureHandle handle, COLORREF background);
// The PNG encoding of the inner picture, made once and cached with the buffer (the buffer keeps
// the block: callers lock it and never free it). Null with *size 0 when there is no encoder or
// the encoding fails.
HGLOBAL PixBufEncodePng(PictureHandle handle, int32_t* size);
// Draws the picture into the port (mode 2 for the call) through the matrix at the opacity. Several
// threads may draw one picture at once after PixBufPrepareDraw, each into its own port.
void PixBufDrawWithMatrix(const Mat23* matrix, double opacity, PictureHandle handle,
                          DrawPort* port);

// Makes what the first draw of the picture would make, so that drawing it only reads the buffer.
void PixBufPrepareDraw(PictureHandle handle);

// ---- encoders

// The image encoders, fetched once.
const ImageCodecInfo* PixBufImageEncoders(int* count);
// The index of the PNG encoder with its class identity, or -1.
int PixBufFindPngEncoder(CLSID* clsid);
// 1 when the file name matches the extension patterns of some image codec the encoder list names
// (every format the program reads).
int PixBufHasEncoderFor(const char16_t* name);

// ---- locks

// A read lock of a buffer's inner picture, 32-bit ARGB.
struct PixelLock {
    DVNPixelBuffer* buffer;
    BitmapData data;
};
// Locks the inner picture (with write, for editing); false when the lock fails.
bool PixelLockTake(DVNPixelBuffer* buffer, bool write, PixelLock* lock);
void PixelLockRelease(PixelLock* lock);
// Row y of the lock, from the top.
uint32_t* PixelLockRow(const PixelLock* lock, int y);
