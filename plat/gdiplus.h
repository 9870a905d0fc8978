// The flat GDI+ subset the drawing code calls, on cairo: start-up, graphics over device contexts
// and bitmaps, state, transforms, clips, pens, brushes, paths, matrices, regions, bitmaps, image
// drawing and the image codecs. Every call returns a status and throws nothing; any call before
// GdiplusStartup returns GdiplusNotInitialized. Handles are the layer's own records.
//
// Conventions: ARGB = A << 24 | R << 16 | G << 8 | B. Matrices use row vectors and prepend unless
// MatrixOrderAppend is given. Coordinates are world units; the page unit is always the pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/global_mem.h"
#include "plat/win_types.h"

using UINT32 = std::uint32_t;
using ULONG_PTR = std::uintptr_t;
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using CLSID = GUID;

typedef float REAL;
typedef uint32_t ARGB;

enum GpStatus : int {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    FileNotFound = 10,
    ValueOverflow = 11,
    UnknownImageFormat = 13,
    GdiplusNotInitialized = 18,
};
// Xlib defines Status as a macro for int; where it came first, its definition stands (GpStatus
// converts to int), so this header may come before or after it.
#ifndef Status
typedef GpStatus Status;
#endif

struct GpGraphics;
struct GpPen;
// Brush handles convert to GpBrush* as the brush calls expect; the layer's records derive from
// them.
enum class BrushKind : int { Solid, Hatch, PathGradient };
struct GpBrush {
    BrushKind kind;
};
struct GpSolidFill : GpBrush {};
struct GpHatch : GpBrush {};
struct GpPathGradient : GpBrush {};
struct GpPath;
struct GpMatrix;
struct GpRegion;
struct GpImage;
typedef GpImage GpBitmap;
typedef GpImage GpMetafile;
struct GpImageAttributes;

struct GpPointF {
    REAL X, Y;
};
struct GpPoint {
    INT X, Y;
};
struct GpRectF {
    REAL X, Y, Width, Height;
};
struct GpRect {
    INT X, Y, Width, Height;
};

enum GpUnit : int { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2 };
enum SmoothingMode : int {
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};
enum CompositingMode : int { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
enum PixelOffsetMode : int {
    PixelOffsetModeDefault = 0,
    PixelOffsetModeHighSpeed = 1,
    PixelOffsetModeHighQuality = 2,
    PixelOffsetModeNone = 3,
    PixelOffsetModeHalf = 4,
};
enum InterpolationMode : int {
    InterpolationModeDefault = 0,
    InterpolationModeBilinear = 3,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBicubic = 7,
};
enum MatrixOrder : int { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
enum CombineMode : int {
    CombineModeReplace = 0,
    CombineModeIntersect = 1,
    CombineModeUnion = 2,
    CombineModeXor = 3,
    CombineModeExclude = 4,
    CombineModeComplement = 5,
};
enum FillMode : int { FillModeAlternate = 0, FillModeWinding = 1 };
enum DashStyle : int {
    DashStyleSolid = 0,
    DashStyleDash = 1,
    DashStyleDot = 2,
    DashStyleDashDot = 3,
    DashStyleDashDotDot = 4,
    DashStyleCustom = 5,
};
enum DashCap : int { DashCapFlat = 0, DashCapRound = 2, DashCapTriangle = 3 };
// cairo has one cap for both ends of a line: a solid stroke gets the ends' cap when both are the
// same, else flat ends.
enum LineCap : int { LineCapFlat = 0, LineCapSquare = 1, LineCapRound = 2 };
// MiterClipped strokes as cairo's miter with the same limit: where the miter exceeds the limit
// cairo bevels the corner instead of clipping the miter as the original platform does.
enum LineJoin : int {
    LineJoinMiter = 0,
    LineJoinBevel = 1,
    LineJoinRound = 2,
    LineJoinMiterClipped = 3
};
enum PenType : int { PenTypeSolidColor = 0 };
enum HatchStyle : int { HatchStyleDiagonalCross = 5 };

typedef int PixelFormat;
constexpr PixelFormat PixelFormat24bppRGB = 0x21808;
constexpr PixelFormat PixelFormat32bppARGB = 0x26200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0xE200B;
constexpr PixelFormat PixelFormatAlpha = 0x40000;

enum ImageLockMode : UINT {
    ImageLockModeRead = 1,
    ImageLockModeWrite = 2,
    ImageLockModeUserInputBuf = 4
};

struct BitmapData {
    UINT Width;
    UINT Height;
    INT Stride;
    ::PixelFormat PixelFormat;
    void* Scan0;
    uintptr_t Reserved;
};

// A colour matrix applied to straight RGBA rows (m[4][4] unused beyond identity here).
struct ColorMatrix {
    REAL m[5][5];
};
enum ColorMatrixFlags : int { ColorMatrixFlagsDefault = 0 };
enum ColorAdjustType : int { ColorAdjustTypeDefault = 0, ColorAdjustTypeBitmap = 1 };

typedef int (*DrawImageAbort)(void*);

// One row of the encoder list.
struct ImageCodecInfo {
    CLSID Clsid;
    GUID FormatID;
    const char16_t* CodecName;
    const char16_t* DllName;
    const char16_t* FormatDescription;
    const char16_t* FilenameExtension;  // "*.PNG" or "*.JPG;*.JPEG;..."
    const char16_t* MimeType;           // "image/png"
    DWORD Flags;                        // ImageCodecFlagsEncoder | ImageCodecFlagsDecoder ...
    DWORD Version;
    DWORD SigCount;
    DWORD SigSize;
    const BYTE* SigPattern;
    const BYTE* SigMask;
};
constexpr DWORD ImageCodecFlagsEncoder = 1;
constexpr DWORD ImageCodecFlagsDecoder = 2;
constexpr DWORD ImageCodecFlagsBuiltin = 0x10000;

struct EncoderParameters;

// Start-up.
typedef void (*DebugEventProc)(int level, char* message);
typedef GpStatus (*NotificationHookProc)(ULONG_PTR* token);
typedef void (*NotificationUnhookProc)(ULONG_PTR token);
struct GdiplusStartupInput {
    UINT32 GdiplusVersion;  // must be 1
    DebugEventProc DebugEventCallback;
    BOOL SuppressBackgroundThread;
    BOOL SuppressExternalCodecs;
};
struct GdiplusStartupOutput {
    NotificationHookProc NotificationHook;
    NotificationUnhookProc NotificationUnhook;
};

GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                        GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);
void* GdipAlloc(size_t size);
void GdipFree(void* ptr);

// Graphics.
GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics** graphics);
GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
GpStatus GdipGetDC(GpGraphics* graphics, HDC* hdc);
GpStatus GdipReleaseDC(GpGraphics* graphics, HDC hdc);
GpStatus GdipSetPageUnit(GpGraphics* graphics, GpUnit unit);
GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode);
GpStatus GdipSetCompositingMode(GpGraphics* graphics, CompositingMode mode);
GpStatus GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode);
GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode);
GpStatus GdipSetRenderingOrigin(GpGraphics* graphics, INT x, INT y);
GpStatus GdipSaveGraphics(GpGraphics* graphics, UINT* state);
GpStatus GdipRestoreGraphics(GpGraphics* graphics, UINT state);
GpStatus GdipScaleWorldTransform(GpGraphics* graphics, REAL sx, REAL sy, MatrixOrder order);
GpStatus GdipTranslateWorldTransform(GpGraphics* graphics, REAL dx, REAL dy, MatrixOrder order);
GpStatus GdipMultiplyWorldTransform(GpGraphics* graphics, const GpMatrix* matrix,
                                    MatrixOrder order);
GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB color);

// Clips and regions.
GpStatus GdipSetClipRect(GpGraphics* graphics, REAL x, REAL y, REAL width, REAL height,
                         CombineMode mode);
GpStatus GdipSetClipRectI(GpGraphics* graphics, INT x, INT y, INT width, INT height,
                          CombineMode mode);
GpStatus GdipSetClipPath(GpGraphics* graphics, GpPath* path, CombineMode mode);
GpStatus GdipSetClipRegion(GpGraphics* graphics, GpRegion* region, CombineMode mode);
GpStatus GdipGetClip(GpGraphics* graphics, GpRegion* region);
GpStatus GdipCreateRegion(GpRegion** region);
GpStatus GdipCreateRegionPath(GpPath* path, GpRegion** region);
GpStatus GdipDeleteRegion(GpRegion* region);

// Pens.
GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen);
GpStatus GdipDeletePen(GpPen* pen);
GpStatus GdipSetPenWidth(GpPen* pen, REAL width);
GpStatus GdipSetPenColor(GpPen* pen, ARGB argb);
GpStatus GdipSetPenDashStyle(GpPen* pen, DashStyle dashstyle);
GpStatus GdipSetPenDashCap197819(GpPen* pen, DashCap dashCap);
GpStatus GdipSetPenDashArray(GpPen* pen, const REAL* dash, INT count);
GpStatus GdipSetPenLineJoin(GpPen* pen, LineJoin lineJoin);
GpStatus GdipSetPenStartCap(GpPen* pen, LineCap startCap);
GpStatus GdipSetPenEndCap(GpPen* pen, LineCap endCap);
// Logged with the pen as target, so that tests see the limit each stroke's pen gets.
GpStatus GdipSetPenMiterLimit(GpPen* pen, REAL miterLimit);
GpStatus GdipGetPenDashStyle(GpPen* pen, DashStyle* dashstyle);
GpStatus GdipGetPenFillType(GpPen* pen, PenType* type);
GpStatus GdipGetPenColor(GpPen* pen, ARGB* argb);
GpStatus GdipGetPenWidth(GpPen* pen, REAL* width);

// Brushes.
GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush);
GpStatus GdipSetSolidFillColor(GpSolidFill* brush, ARGB color);
GpStatus GdipCreateHatchBrush(HatchStyle hatchstyle, ARGB forecol, ARGB backcol, GpHatch** brush);
GpStatus GdipCreatePathGradientFromPath(const GpPath* path, GpPathGradient** polyGradient);
GpStatus GdipSetPathGradientCenterColor(GpPathGradient* brush, ARGB colors);
GpStatus GdipGetPathGradientPointCount(GpPathGradient* brush, INT* count);
GpStatus GdipSetPathGradientSurroundColorsWithCount(GpPathGradient* brush, const ARGB* color,
                                                    INT* count);
GpStatus GdipSetPathGradientFocusScales(GpPathGradient* brush, REAL xScale, REAL yScale);
GpStatus GdipDeleteBrush(GpBrush* brush);

// Paths and matrices.
GpStatus GdipCreatePath(FillMode brushMode, GpPath** path);
GpStatus GdipDeletePath(GpPath* path);
GpStatus GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2);
GpStatus GdipAddPathBezier(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3,
                           REAL x4, REAL y4);
GpStatus GdipAddPathArc(GpPath* path, REAL x, REAL y, REAL width, REAL height, REAL startAngle,
                        REAL sweepAngle);
GpStatus GdipStartPathFigure(GpPath* path);
GpStatus GdipClosePathFigure(GpPath* path);
GpStatus GdipTransformPath(GpPath* path, GpMatrix* matrix);
GpStatus GdipGetPathWorldBounds(GpPath* path, GpRectF* bounds, const GpMatrix* matrix,
                                const GpPen* pen);
GpStatus GdipCreateMatrix(GpMatrix** matrix);
GpStatus GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy,
                           GpMatrix** matrix);
GpStatus GdipTranslateMatrix(GpMatrix* matrix, REAL offsetX, REAL offsetY, MatrixOrder order);
GpStatus GdipInvertMatrix(GpMatrix* matrix);
GpStatus GdipDeleteMatrix(GpMatrix* matrix);
// Maps points through a matrix (used by tests and callers that check a transform).
GpStatus GdipTransformMatrixPoints(GpMatrix* matrix, GpPointF* pts, INT count);

// Primitives.
GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
GpStatus GdipDrawLines(GpGraphics* graphics, GpPen* pen, const GpPointF* points, INT count);
GpStatus GdipDrawPolygon(GpGraphics* graphics, GpPen* pen, const GpPointF* points, INT count);
GpStatus GdipFillPolygon(GpGraphics* graphics, GpBrush* brush, const GpPointF* points, INT count,
                         FillMode fillMode);
GpStatus GdipDrawRectangle(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width,
                           REAL height);
GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width,
                           REAL height);
GpStatus GdipDrawEllipse(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipFillEllipse(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width,
                         REAL height);
GpStatus GdipDrawArc(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height,
                     REAL startAngle, REAL sweepAngle);
GpStatus GdipDrawPie(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height,
                     REAL startAngle, REAL sweepAngle);
GpStatus GdipFillPie(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height,
                     REAL startAngle, REAL sweepAngle);
GpStatus GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path);
GpStatus GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path);

// Images.
GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format,
                                   BYTE* scan0, GpBitmap** bitmap);
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                            BitmapData* lockedBitmapData);
GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedBitmapData);
GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color);
GpStatus GdipBitmapSetPixel(GpBitmap* bitmap, INT x, INT y, ARGB color);
GpStatus GdipGetImageBounds(GpImage* image, GpRectF* srcRect, GpUnit* srcUnit);
GpStatus GdipGetImageWidth(GpImage* image, UINT* width);
GpStatus GdipGetImageHeight(GpImage* image, UINT* height);
GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format);
GpStatus GdipGetImageHorizontalResolution(GpImage* image, REAL* resolution);
GpStatus GdipGetImageVerticalResolution(GpImage* image, REAL* resolution);
GpStatus GdipDrawImageRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width,
                           REAL height);
GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width,
                            INT height);
GpStatus GdipDrawImageRectRect(GpGraphics* graphics, GpImage* image, REAL dstx, REAL dsty,
                               REAL dstwidth, REAL dstheight, REAL srcx, REAL srcy, REAL srcwidth,
                               REAL srcheight, GpUnit srcUnit,
                               const GpImageAttributes* imageAttributes, DrawImageAbort callback,
                               void* callbackData);
GpStatus GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, INT dstx, INT dsty,
                                INT dstwidth, INT dstheight, INT srcx, INT srcy, INT srcwidth,
                                INT srcheight, GpUnit srcUnit,
                                const GpImageAttributes* imageAttributes, DrawImageAbort callback,
                                void* callbackData);
GpStatus GdipCreateImageAttributes(GpImageAttributes** imageattr);
GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes* imageattr, ColorAdjustType type,
                                           BOOL enableFlag, const ColorMatrix* colorMatrix,
                                           const ColorMatrix* grayMatrix, ColorMatrixFlags flags);
GpStatus GdipDisposeImageAttributes(GpImageAttributes* imageattr);
GpStatus GdipDisposeImage(GpImage* image);

// Metafile recording. The graphics of a recording metafile (GdipGetImageGraphicsContext) draws
// through the metafile's DC; deleting it ends the recording. Only EmfTypeEmfOnly and
// EmfTypeEmfPlusDual are written, with frames in MetafileFrameUnitGdi (0.01 mm).
enum EmfType : int { EmfTypeEmfOnly = 3, EmfTypeEmfPlusOnly = 4, EmfTypeEmfPlusDual = 5 };
enum MetafileFrameUnit : int { MetafileFrameUnitPixel = 2, MetafileFrameUnitGdi = 7 };
GpStatus GdipRecordMetafile(HDC referenceHdc, EmfType type, const GpRectF* frameRect,
                            MetafileFrameUnit frameUnit, const WCHAR* description,
                            GpMetafile** metafile);
// As GdipRecordMetafile, writing the file (created or truncated now, Win32Error when it cannot
// be) when the recording ends.
GpStatus GdipRecordMetafileFileName(const WCHAR* fileName, HDC referenceHdc, EmfType type,
                                    const GpRectF* frameRect, MetafileFrameUnit frameUnit,
                                    const WCHAR* description, GpMetafile** metafile);
// Ends the recording if its graphics is gone and hands over the metafile; the image stays to be
// disposed. WrongState while a graphics exists or after the handle was taken; Win32Error (no
// handle) when the file could not be written.
GpStatus GdipGetHemfFromMetafile(GpMetafile* metafile, HENHMETAFILE* hEmf);
// The kind, resolution and device bounds of a metafile: plain EMF bytes report
// MetafileTypeEmf, those led by an EMF+ header comment the dual or EMF+-only kind its flags give.
enum MetafileType : int {
    MetafileTypeInvalid = 0,
    MetafileTypeWmf = 1,
    MetafileTypeWmfPlaceable = 2,
    MetafileTypeEmf = 3,
    MetafileTypeEmfPlusOnly = 4,
    MetafileTypeEmfPlusDual = 5
};
struct MetafileHeader {
    MetafileType Type = MetafileTypeInvalid;
    UINT Size = 0;     // bytes
    UINT Version = 0;  //
    REAL DpiX = 0, DpiY = 0;
    INT X = 0, Y = 0, Width = 0, Height = 0;  // bounds, device pixels
};
GpStatus GdipGetMetafileHeaderFromEmf(HENHMETAFILE hEmf, MetafileHeader* header);

// Codecs.
GpStatus GdipLoadImageFromStream(IStream* stream, GpImage** image);
GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromFile(const char16_t* filename, GpBitmap** bitmap);
GpStatus GdipGetImageEncodersSize(UINT* numEncoders, UINT* size);
GpStatus GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders);
GpStatus GdipSaveImageToStream(GpImage* image, IStream* stream, const CLSID* clsidEncoder,
                               const EncoderParameters* encoderParams);

namespace plat {
// Live GDI+ objects of every kind (graphics, pens, brushes, paths, matrices, regions, images,
// attributes); tests assert it returns to zero.
long GdipLiveObjects();
// Graphics deleted while a DC was still taken from them: the normal protocol never does this.
long GdipDeletedWithDCTaken();
// Calls refused with ObjectBusy because a DC was taken from their graphics: the mode protocol of
// the drawing code never makes one, so tests assert it stays unchanged.
long GdipObjectBusyCount();
// Makes GdiplusStartup fail with `status` until it is called again with Ok; for tests of the
// start-up failure paths.
void GdipSetStartupFailure(GpStatus status);
// The creations the test hook can fail: pens (GdipCreatePen1) and brushes (solid, hatch and path
// gradient).
enum class GdipFault { Pen, Brush, Count };
// Makes the k-th creation of kind (1-based, counted from now) fail with OutOfMemory; k 0 disarms
// it. For tests of the drawing code's failure paths.
void GdipFaultArm(GdipFault kind, int k);
// Disarms every kind.
void GdipFaultClear();
// Fills the ellipse in the box x, y, w, h with brush and strokes it with pen from one outline:
// the pixels of GdipFillEllipse and then GdipDrawEllipse with the same box. A null brush or pen
// leaves that part out (not both). Returns the stroke's failure, else the fill's status.
GpStatus GdipFillDrawEllipse(GpGraphics* g, GpBrush* brush, GpPen* pen, REAL x, REAL y, REAL w,
                             REAL h);
// Makes now what drawing the image would make at its first draw (the premultiplied copy of a
// straight bitmap in its own memory), so that later draws only read the image: then several
// threads may draw it at once, each from a surface of its own over its pixels, as long as nothing
// changes the image meanwhile. Ok; WrongState while it is locked.
GpStatus GdipImagePrepareDrawing(GpImage* image);
// Whether drawing the image makes nothing of its own any more (true after GdipImagePrepareDrawing
// until its pixels are written); false for null.
bool GdipImageDrawingPrepared(const GpImage* image);
}  // namespace plat
