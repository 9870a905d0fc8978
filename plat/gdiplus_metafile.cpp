// GDI+ metafile images: a recording metafile DC behind an image record. The image's one graphics
// draws through that DC (GDI and GDI+ land on the same pending surface and comment stream);
// deleting the graphics ends the recording, and the metafile handle then waits in the record until
// GdipGetHemfFromMetafile takes it or the image is disposed.
#include <cmath>
#include <utility>

#include "plat/emf.h"
#include "plat/gdi_internal.h"
#include "plat/gdiplus_draw.h"
#include "plat/gdiplus_internal.h"

using namespace plat;

struct GpMetafileRec {
    HDC dc = nullptr;                // the recording DC until the recording ends
    GpGraphics* graphics = nullptr;  // the live graphics, or null
    HENHMETAFILE result = nullptr;   // the finished metafile, until taken
    bool ended = false;              // recording over (result or failure)
    bool taken = false;              // the handle was given out
};

// Ends the recording; a failed file write leaves `result` null.
static void endRecording(GpMetafileRec* m) {
    if (m->ended) return;
    m->ended = true;
    m->result = gdi::CloseMetafileDc(std::exchange(m->dc, nullptr));
}

static GpStatus record(const WCHAR* fileName, HDC reference, EmfType type, const GpRectF* frame,
                       MetafileFrameUnit unit, const WCHAR* description, GpMetafile** out) {
    if (!gdip::gStarted) return GdiplusNotInitialized;
    if (!out || !frame || !reference) return InvalidParameter;
    *out = nullptr;
    gdi::DcRec* ref = gdi::FindDc(reference);
    if (!ref) return InvalidParameter;
    if (type == EmfTypeEmfPlusOnly) return NotImplemented;
    if (type != EmfTypeEmfOnly && type != EmfTypeEmfPlusDual) return InvalidParameter;
    if (unit != MetafileFrameUnitGdi) return NotImplemented;
    const double l = frame->X, t = frame->Y, r = double(frame->X) + frame->Width,
                 b = double(frame->Y) + frame->Height;
    for (double v : {l, t, r, b})
        if (!std::isfinite(v) || std::fabs(v) > 2e9) return InvalidParameter;
    const RECT box{LONG(std::lround(l)), LONG(std::lround(t)), LONG(std::lround(r)),
                   LONG(std::lround(b))};
    emf::StartError error;
    HDC dc = gdi::NewMetafileDc(gdi::CapsOf(ref), box, description, fileName,
                                type == EmfTypeEmfPlusDual, &error);
    if (!dc) {
        switch (error) {
            case emf::StartError::File:
                return Win32Error;
            case emf::StartError::Memory:
                return OutOfMemory;
            default:
                return InvalidParameter;
        }
    }
    auto* img = new GpImage{};
    img->format = PixelFormat32bppARGB;
    img->meta = new GpMetafileRec;
    img->meta->dc = dc;
    gdi::SetImageOwned(dc);
    gdip::LiveAdd(1);
    *out = img;
    return Ok;
}

GpStatus GdipRecordMetafile(HDC reference, EmfType type, const GpRectF* frame,
                            MetafileFrameUnit unit, const WCHAR* description, GpMetafile** out) {
    return record(nullptr, reference, type, frame, unit, description, out);
}

GpStatus GdipRecordMetafileFileName(const WCHAR* fileName, HDC reference, EmfType type,
                                    const GpRectF* frame, MetafileFrameUnit unit,
                                    const WCHAR* description, GpMetafile** out) {
    if (!fileName) return InvalidParameter;
    return record(fileName, reference, type, frame, unit, description, out);
}

GpStatus GdipGetHemfFromMetafile(GpMetafile* img, HENHMETAFILE* out) {
    if (!gdip::gStarted) return GdiplusNotInitialized;
    if (!img || !out || !img->meta) return InvalidParameter;
    GpMetafileRec* m = img->meta;
    if (m->graphics || m->taken) return WrongState;
    endRecording(m);
    m->taken = true;
    *out = std::exchange(m->result, nullptr);
    return *out ? Ok : Win32Error;
}

GpStatus gdip::MetafileGraphics(GpImage* img, GpGraphics** graphics) {
    GpMetafileRec* m = img->meta;
    if (m->graphics || m->ended) return WrongState;
    GpStatus status = GdipCreateFromHDC(m->dc, graphics);
    if (status != Ok) return status;
    (*graphics)->recording = img;
    m->graphics = *graphics;
    return Ok;
}

void gdip::MetafileGraphicsGone(GpGraphics* g) {
    GpMetafileRec* m = g->recording->meta;
    g->recording = nullptr;
    m->graphics = nullptr;
    endRecording(m);
}

void gdip::MetafileDispose(GpImage* img) {
    GpMetafileRec* m = img->meta;
    // A graphics that outlives its image only draws into the abandoned DC, which it still holds.
    if (m->graphics) m->graphics->recording = nullptr;
    if (m->dc) gdi::DeleteMetafileDc(m->dc);
    if (m->result) DeleteEnhMetaFile(m->result);
    delete m;
    img->meta = nullptr;
}
