// The object class table, the text-group table and the default class methods.
#include "geometry/objclass.h"

#include <cmath>
#include <cstring>

#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/iter.h"
#include "calc/measure.h"
#include "calc/sampled.h"
#include "calc/table.h"
#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "docfile/prefstyles.h"
#include "draw/picture.h"
#include "draw/rendergeom.h"
#include "draw/rendertext.h"
#include "geometry/anglemark.h"
#include "geometry/arc.h"
#include "geometry/circleobj.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/pointobj.h"
#include "geometry/polygonobj.h"
#include "geometry/segmark.h"
#include "geometry/straightobj.h"
#include "geometry/textobj.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "text/label.h"
#include "tools/button.h"

// Rows are indexed directly by class number, so a row's position, its classNo and the number kept
// in objClass must agree. Many handlers are null in some rows and need a test before a call, but
// hasLabel, defaultOpacity, propertyMask, colourCategory and anchor are filled in every row.
// Classes may share a struct and differ in handlers, as 3 and 5 do with CircleObject.
extern constexpr ObjClassRow ObjClassTable[kObjClassCount] = {
    {// 0
     .classNo = 0,
     .instanceSize = sizeof(TextObject),
     .viewClass = 8,
     .draw = RenderText,
     .drawSelected = RenderTextSelected,
     .drawScaled = TextObjDrawScaled,
     .relayout = TextObjTextDispatch,
     .hitTest = TextObjHitTest,
     .rectTest = ObjClassBoxHitRect,
     .initData = TextObjInitData,
     .release = TextObjFreeData,
     .pickleState = ObjClassPickleState,
     .saveHook = TextObjSaveHook,
     .duplicate = TextObjDuplicate,
     .iterate = nullptr,
     .transform = ObjClassBoxTransform,
     .imageClass = 0,
     .storedRecord = TextObjStreamRecord,
     .hasLabel = ObjClassNoLabel,
     .defaultOpacity = ObjClassOpaque,
     .layer = 8,
     .propertyMask = TextObjPropertyMask,
     .screenAnchored = 1,
     .secondRectExtent = 0,
     .textGroup = 1,
     .pathRule = kPathNever,
     .pathFn = nullptr,
     .placement = kPlaceTextBox,
     .textArgs = TextObjTextArgs,
     .textRecords = &TextObjRecordOps,
     .colourCategory = TextObjColourCategory,
     .trackHandle = CaptionTrackHandles,
     .anchor = ObjClassAnchorPoint,
     .classFlags = kObjClassListedInOldText},
    {// 1
     .classNo = 1,
     .instanceSize = sizeof(PointObject),
     .viewClass = 0,
     .draw = RenderPoint,
     .drawSelected = RenderPointSelected,
     .drawScaled = PointObjDrawScaled,
     .relayout = ObjClassTextDispatch,
     .hitTest = PointObjHitTest,
     .rectTest = PointObjHitRect,
     .initData = nullptr,
     .release = nullptr,
     .pickleState = PointObjPickleState,
     .saveHook = nullptr,
     .duplicate = ObjClassClone,
     .iterate = PointObjIterateHook,
     .transform = PointObjTransform,
     .imageClass = 1,
     .storedRecord = nullptr,
     .hasLabel = ObjClassHasLabel,
     .defaultOpacity = ObjClassOpaque,
     .layer = 11,
     .propertyMask = PointObjPropertyMask,
     .screenAnchored = 0,
     .secondRectExtent = 0,
     .textGroup = 0,
     .pathRule = kPathNever,
     .pathFn = nullptr,
     .placement = kPlaceGeometric,
     .textArgs = DescrProviderNamed,
     .textRecords = nullptr,
     .colourCategory = PointObjColourCategory,
     .trackHandle = nullptr,
     .anchor = ObjClassAnchorDefault,
     .classFlags = kObjClassListedInOldText},
    {// 2
     .classNo = 2,
     .instanceSize = sizeof(StraightObject),
     .viewClass = 1,
     .draw = RenderStraight,
     .drawSelected = RenderStraightSelected,
     .drawScaled = StraightObjDrawScaled,
     .relayout = ObjClassTextDispatch,
     .hitTest = StraightObjHitTest,
     .rectTest = StraightObjHitRect,
     .initData = nullptr,
     .release = nullptr,
     .pickleState = StraightObjPickleState,
     .saveHook = nullptr,
     .duplicate = ObjClassClone,
     .iterate = nullptr,
     .transform = StraightObjTransform,
     .imageClass = 2,
     .storedRecord = nullptr,
     .hasLabel = ObjClassHasLabel,
     .defaultOpacity = ObjClassOpaque,
     .layer = 5,
     .propertyMask = ObjClassCurveMask,
     .screenAnchored = 0,
     .secondRectExtent = 1,
     .textGroup = 0,
     .pathRule = kPathAlways,
     .pathFn = nullptr,
     .placement = kPlaceGeometric,
     .textArgs = DescrProviderNamed,
     .textRecords = nullptr,
     .colourCategory = StraightObjColourCategory,
     .trackHandle = nullptr,
     .anchor = CurveAnchorPoint,
     .classFlags = kObjClassListedInOldText},
    {// 3
     .classNo = 3,
     .instanceSize = sizeof(CircleObject),
     .viewClass = 2,
     .draw = RenderCircle,
     .drawSelected = RenderCircleSelected,
     .drawScaled = CircleObjDrawScaled,
     .relayout = ObjClassTextDispatch,
     .hitTest = CircleObjHitTest,
     .rectTest = CircleObjHitRect,
     .initData = nullptr,
     .release = nullptr,
     .pickleState = CircleObjPickleState,
     .saveHook = nullptr,
     .duplicate = ObjClassClone,
     .iterate = nullptr,
     .transform = CircleObjTransform,
     .imageClass = 3,
     .storedRecord = nullptr,
     .hasLabel = ObjClassHasLabel,
     .defaultOpacity = ObjClassOpaque,
     .layer = 5,
     .propertyMask = ObjClassCurveMask,
     .screenAnchored = 0,
     .secondRectExtent = 0,
     .textGroup = 0,
     .pathRule = kPathAlways,
     .pathFn = nullptr,
     .placement = kPlaceGeometric,
     .textArgs = DescrProviderNamed,
     .textRecords = nullptr,
     .colourCategory = ObjClassColourCurve,
     .trackHandle = nullptr,
     .anchor = CurveAnchorPoint,
     .classFlags = kObjClassListedInOldText},
    {// 4
     .classNo = 4,
     .instanceSize = sizeof(PolygonObject),
     .viewClass = 3,
     .draw = RenderPolygonInterior,
     .drawSelected = RenderPolygonInteriorSelected,
     .drawScaled = PolygonObjDrawScaled,
     .relayout = ObjClassTextDispatch,
     .hitTest = PolygonObjHitTest,
     .rectTest = PolygonObjHitRect,
     .initData = PolygonObjInitData,
     .release = PolygonObjFreeData,
     .pickleState = PolygonObjPickleState,
     .saveHook = nullptr,
     .duplicate = nullptr,
     .iterate = nullptr,
     .transform = PolygonObjTransform,
     .imageClass = 4,
     .storedRecord = nullptr,
     .hasLabel = ObjClassHasLabel,
     .defaultOpacity = ObjClassAreaOpacity,
     .layer = 1,
     .propertyMask = ObjClassAreaMask,
     .screenAnchored = 0,
     .secondRectExtent = 0,
     .textGroup = 0,
     .pathRule = kPathAlways,
     .pathFn = nullptr,
     .placement = kPlaceGeometric,
     .textArgs = DescrProviderNamed,
     .textRecords = nullptr,
     .colourCategory = ObjClassColourArea,
     .trackHandle = nullptr,
     .anchor = CurveAnchorPoint,
     .classFlags = kObjClassListedInOldText},
    {// 5
     .classNo = 5,
     .instanceSize = sizeof(CircleObject),
     .viewClass = 2,
     .draw = RenderCircleInterior,
     .drawSelected = RenderCircleInteriorSelected,
     .drawScaled = CircleInteriorObjDrawScaled,
     .relayout = ObjClassTextDispatch,
     .hitTest = CircleInteriorObjHitTest,
     .rectTest = CircleObjHitRect,
     .initData = nullptr,
     .release = nullptr,
     .pickleState = CircleObjPickleState,
     .saveHook = nullptr,
     .duplicate = nullptr,
     .iterate = nullptr,
     .transform = CircleObjTransform,
     .imageClass = 5,
     .storedRecord = nullptr,
     .hasLabel = ObjClassHasLabel,
     .defaultOpacity = ObjClassAreaOpacity,
     .layer = 1,
     .propertyMask = ObjClassAreaMask,
     .screenAnchored = 0,
     .secondRectExtent = 0,
     .textGroup = 0,
     .pathRule = kPathNever,
     .pathFn = nullptr,
     .placement = kPlaceGeometric,
     .textArgs = DescrProviderNamed,
     .textRecords = nullptr,
     .colourCategory = ObjClassColourArea,
     .trackHandle = nullptr,
     .anchor = CurveAnchorPoint,
     .classFlags = kObjClassListedInOldText},
    {// 6
     .classNo = 6,
     .instanceSize = sizeof(SampledCurve),
     .viewClass = 5,
     .draw = SampledCurveDraw,
     .drawSelected = SampledCurveDrawSelected,
     .drawScaled = SampledCurveUpdateScreen,
     .relayout = ObjClassTextDispatch,
     .hitTest = SampledCurveHitTest,
     .rectTest = SampledCurveRectTest,
     .initData = LocusSetup,
     .release = LocusFreeSamples,
     .pickleState = nullptr,
     .saveHook = SampledCurveSaveHook,
     .duplicate = nullptr,
     .iterate = nullptr,
     .transform = nullptr,
     .imageClass = 6,
     .storedRecord = SampledCurveStreamRecord,
     .hasLabel = SampledCurveHasLabel,
     .defaultOpacity = SampledCurveOpacity,
     .layer = 13,
     .propertyMask = SampledCurvePropertyMask,
     .screenAnchored = 0,
     .secondRectExtent = 1,
     .textGroup = 0,
     .pathRule = kPathByFunction,
     .pathFn = SampledCurveIsPath,
     .placement = kPlaceGeometric,
     .textArgs = DescrProviderNamed,
     .textRecords = nullptr,
     .colourCategory = SampledCurveColourCategory,
     .trackHandle = nullptr,
     .anchor = SampledCurveAnchorPoint,
     .classFlags = kObjClassListedInOldText},
    {// 7
     .classNo = 7,
     .instanceSize = sizeof(MeasureObject),
     .viewClass = 10,
     .draw = RenderText,
     .drawSelected = RenderTextSelected,
     .drawScaled = TextObjDrawScaled,
     .relayout = TextObjTextDispatch,
     .hitTest = ObjClassBoxHitTest,
     .rectTest = ObjClassBoxHitRect,
     .initData = MeasurePlace,
     .release = MeasureFreeData,
     .pickleState = ObjClassPickleState,
     .saveHook = nullptr,
     .duplicate = MeasureDuplicate,
     .iterate = CalcCopyValue,
     .transform = ObjClassBoxTransform,
     .imageClass = 7,
     .storedRecord = MeasureStreamRecord,
     .hasLabel = ObjClassNoLabel,
     .defaultOpacity = ObjClassOpaque,
     .layer = 8,
     .propertyMask = TextObjPropertyMask,
     .screenAnchored = 1,
     .secondRectExtent = 0,
     .textGroup = 2,
     .pathRule = kPathNever,
     .pathFn = nullptr,
     .placement = kPlaceTextBox,
     .textArgs = CaptionMeasureTextArgs,
     .textRecords = &TextObjRecordOps,
     .colourCategory = TextObjColourCategory,
     .trackHandle = nullptr,
     .anchor = ObjClassAnchorPoint,
     .classFlags = kObjClassListedInOldText},
    {// 8
     .classNo = 8,
     .instanceSize = sizeof(CoordSystem),
     .viewClass = 10,
     .draw = RenderCoordSystem,
     .drawSelected = RenderCoordSystemSelected,
     .drawScaled = CoordSysPrintDraw,
     .relayout = nullptr,
     .hitTest = CoordSysHitTest,
     .rectTest = nullptr,
     .initData = CoordSysSetup,
     .release = nullptr,
     .pickleState = nullptr,
     .saveHook = nullptr,
     .duplicate = nullptr,
     .iterate = nullptr,
     .transform = nullptr,
     .imageClass = 8,
     .storedRecord = CoordSysStreamRecord,
     .hasLabel = ObjClassNoLabel,
     .defaultOpacity = ObjClassOpaque,
     .layer = 3,
     .propertyMask = CoordSysPropertyMask,
     .screenAnchored = 0,
     .secondRectExtent = 1,
     .textGroup = 0,
     .pathRule = kPathNever,
     .pathFn = nullptr,
     .placement = kPlaceGeometric,
     .textArgs = DescrProviderGenus,
     .textRecords = nullptr,
     .colourCategory = CoordSysColourCategory,
     .trackHandle = nullptr,
     .anchor = ObjClassAnchorPoint,
     .classFlags = kObjClassThinPen},
    {// 9
     .classNo = 9,
     .instanceSize = sizeof(AxisObject),
     .viewClass = 10,
     .draw = RenderAxes,
     .drawSelected = RenderStraightSelected,
     .drawScaled = AxisPrintDraw,
     .relayout = ObjClassTextDispatch,
     .hitTest = StraightObjHitTest,
     .rectTest = StraightObjHitRect,
     .initData = AxisSetup,
     .release = AxisFree,
     .pickleState = nullptr,
     .saveHook = nullptr,
     .duplicate = nullptr,
     .iterate = nullptr,
     .transform = StraightObjTransform,
     .imageClass = 2,
     .storedRecord = AxisStreamRecord,
     .hasLabel = ObjClassHasLabel,
     .defaultOpacity = ObjClassOpaque,
     .layer = 4,
     .propertyMask = ObjClassCurveMask,
     .screenAnchored = 0,
     .secondRectExtent = 1,
     .textGroup = 5,
     .pathRule = kPathAlways,
     .pathFn = nullptr,
     .placement = kPlaceGeometric,
     .textArgs = DescrProviderNamed,
     .textRecords = nullptr,
     .colourCategory = AxisColourCategory,
     .trackHandle = nullptr,
     .anchor = CurveAnchorPoint,
     .classFlags = kObjClassThinPen | kObjClassListedInOldText},
    {// 10
     .classNo = 10,
     .instanceSize = sizeof(ButtonObject),
     .viewClass = 10,
     .draw = RenderButton,
     .drawSelected = RenderButtonSelected,
     .drawScaled = BtnDrawScaled,
     .relayout = ObjClassTextDispatch,
     .hitTest = ObjClassBoxHitTest,
     .rectTest = ObjClassBoxHitRect,
     .initData = BtnInstall,
     .release = BtnFree,
     .pickleState = ObjClassPickleState,
     .saveHook = BtnSaveHook,
     .duplicate = nullptr,
     .iterate = nullptr,
     .transform = ObjClassBoxTransform,
     .imageClass = 10,
     .storedRecord = BtnStreamRecord,
     .hasLabel = ObjClassNoLabel,
     .defaultOpacity = ObjClassOpaque,
     .layer = 9,
     .propertyMask = BtnPropertyMask,
     .screenAnchored = 1,
     .secondRectExtent = 0,
     .textGroup = 3,
     .pathRule = kPathNever,
     .pathFn = nullptr,
     .placement = kPlaceButton,
     .textArgs = DescrProviderNamed,
     .textRecords = nullptr,
     .colourCategory = BtnColourCategory,
     .trackHandle = nullptr,
     .anchor = ObjClassAnchorPoint,
     .classFlags = kObjClassListedInOldText},
    {// 11
     .classNo = 11,
     .instanceSize = sizeof(CalcObject),
     .viewClass = 10,
     .draw = RenderText,
     .drawSelected = RenderTextSelected,
     .drawScaled = TextObjDrawScaled,
     .relayout = TextObjTextDispatch,
     .hitTest = ObjClassBoxHitTest,
     .rectTest = ObjClassBoxHitRect,
     .initData = CalcApplyDefinition,
     .release = CalcFree,
     .pickleState = ObjClassPickleState,
     .saveHook = nullptr,
     .duplicate = CalcClone,
     .iterate = CalcCopyValue,
     .transform = ObjClassBoxTransform,
     .imageClass = 11,
     .storedRecord = CalcStoredRecord,
     .hasLabel = ObjClassNoLabel,
     .defaultOpacity = ObjClassOpaque,
     .layer = 8,
     .propertyMask = TextObjPropertyMask,
     .screenAnchored = 1,
     .secondRectExtent = 0,
     .textGroup = 2,
     .pathRule = kPathNever,
     .pathFn = nullptr,
     .placement = kPlaceTextBox,
     .textArgs = CalcComputeDispatch,
     .textRecords = &TextObjRecordOps,
     .colourCategory = TextObjColourCategory,
     .trackHandle = CalcTextPartTrack,
     .anchor = ObjClassAnchorPoint,
     .classFlags = kObjClassListedInOldText},
    {// 12
     .classNo = 12,
     .instanceSize = sizeof(ArcObject),
     .viewClass = 4,
     .draw = RenderArc,
     .drawSelected = RenderArcSelected,
     .drawScaled = ArcDrawScaled,
     .relayout = ObjClassTextDispatch,
     .hitTest = ArcHitTestCurve,
     .rectTest = ArcHitRect,
     .initData = ArcInitData,
     .release = nullptr,
     .pickleState = ArcPickleState,
     .saveHook = nullptr,
     .duplicate = nullptr,
     .iterate = nullptr,
     .transform = ArcTransform,
     .imageClass = 12,
     .storedRecord = nullptr,
     .hasLabel = ObjClassHasLabel,
     .defaultOpacity = ObjClassOpaque,
     .layer = 5,
     .propertyMask = ObjClassCurveMask,
     .screenAnchored = 0,
     .secondRectExtent = 0,
     .textGroup = 0,
     .pathRule = kPathAlways,
     .pathFn = nullptr,
     .placement = kPlaceGeometric,
     .textArgs = DescrProviderNamed,
     .textRecords = nullptr,
     .colourCategory = ObjClassColourCurve,
     .trackHandle = nullptr,
     .anchor = CurveAnchorPoint,
     .classFlags = kObjClassListedInOldText},
    {// 13
     .classNo = 13,
     .instanceSize = sizeof(ArcObject),
     .viewClass = 4,
     .draw = RenderArcInterior,
     .drawSelected = RenderArcInteriorSelected,
     .drawScaled = ArcDrawScaled,
     .relayout = ObjClassTextDispatch,
     .hitTest = ArcHitTestArea,
     .rectTest = ArcHitRect,
     .initData = ArcInitData,
     .release = nullptr,
     .pickleState = ArcPickleState,
     .saveHook = nullptr,
     .duplicate = nullptr,
     .iterate = nullptr,
     .transform = ArcTransform,
     .imageClass = 13,
     .storedRecord = nullptr,
     .hasLabel = ObjClassHasLabel,
     .defaultOpacity = ObjClassAreaOpacity,
     .layer = 1,
     .propertyMask = ObjClassAreaMask,
     .screenAnchored = 0,
     .secondRectExtent = 0,
     .textGroup = 0,
     .pathRule = kPathNever,
     .pathFn = nullptr,
     .placement = kPlaceGeometric,
     .textArgs = DescrProviderNamed,
     .textRecords = nullptr,
     .colourCategory = ObjClassColourArea,
     .trackHandle = nullptr,
     .anchor = CurveAnchorPoint,
     .classFlags = kObjClassListedInOldText},
    {// 14
     .classNo = 14,
     .instanceSize = sizeof(IterObject),
     .viewClass = 10,
     .draw = IterDraw,
     .drawSelected = nullptr,
     .drawScaled = nullptr,
     .relayout = nullptr,
     .hitTest = IterHitTest,
     .rectTest = nullptr,
     .initData = IterDepthLimit,
     .release = IterFree,
     .pickleState = nullptr,
     .saveHook = nullptr,
     .duplicate = nullptr,
     .iterate = nullptr,
     .transform = nullptr,
     .imageClass = 14,
     .storedRecord = IterStreamRecord,
     .hasLabel = ObjClassNoLabel,
     .defaultOpacity = ObjClassOpaque,
     .layer = 0,
     .propertyMask = IterPropertyMask,
     .screenAnchored = 0,
     .secondRectExtent = 0,
     .textGroup = 8,
     .pathRule = kPathNever,
     .pathFn = nullptr,
     .placement = kPlaceGeometric,
     .textArgs = nullptr,
     .textRecords = nullptr,
     .colourCategory = IterColourCategory,
     .trackHandle = nullptr,
     .anchor = ObjClassAnchorDefault,
     .classFlags = 0},
    {// 15
     .classNo = 15,
     .instanceSize = sizeof(IteratedImage),
     .viewClass = 10,
     .draw = IterImageDraw,
     .drawSelected = IterImageDrawSelected,
     .drawScaled = IterImageDrawScaled,
     .relayout = nullptr,
     .hitTest = IterImageHitTest,
     .rectTest = IterImageHitRect,
     .initData = IterImageInstall,
     .release = IterImageFree,
     .pickleState = nullptr,
     .saveHook = IterImageSaveHook,
     .duplicate = nullptr,
     .iterate = nullptr,
     .transform = nullptr,
     .imageClass = 15,
     .storedRecord = nullptr,
     .hasLabel = ObjClassNoLabel,
     .defaultOpacity = IterImageOpacity,
     .layer = 13,
     .propertyMask = IterImagePropertyMask,
     .screenAnchored = 0,
     .secondRectExtent = 1,
     .textGroup = 8,
     .pathRule = kPathNever,
     .pathFn = nullptr,
     .placement = kPlaceGeometric,
     .textArgs = DescrProviderGenus,
     .textRecords = nullptr,
     .colourCategory = IterImageColourCategory,
     .trackHandle = nullptr,
     .anchor = ObjClassAnchorDefault,
     .classFlags = 0},
    {// 16
     .classNo = 16,
     .instanceSize = sizeof(PicObject),
     .viewClass = 6,
     .draw = RenderPicture,
     .drawSelected = RenderPictureSelected,
     .drawScaled = PicDrawScaled,
     .relayout = nullptr,
     .hitTest = PicHitTest,
     .rectTest = PicHitRect,
     .initData = PicInitData,
     .release = PicRelease,
     .pickleState = PicPickleState,
     .saveHook = PicSaveExtra,
     .duplicate = nullptr,
     .iterate = nullptr,
     .transform = PicTransform,
     .imageClass = 16,
     .storedRecord = PicStreamRecord,
     .hasLabel = ObjClassNoLabel,
     .defaultOpacity = ObjClassOpaque,
     .layer = 1,
     .propertyMask = PicPropertyMask,
     .screenAnchored = 0,
     .secondRectExtent = 0,
     .textGroup = 8,
     .pathRule = kPathNever,
     .pathFn = nullptr,
     .placement = kPlaceButton,
     .textArgs = PicTextArgs,
     .textRecords = nullptr,
     .colourCategory = PicColourCategory,
     .trackHandle = PicTrackHandle,
     .anchor = ObjClassAnchorPoint,
     .classFlags = 0},
    {// 17
     .classNo = 17,
     .instanceSize = sizeof(TableObject),
     .viewClass = 10,
     .draw = RenderTable,
     .drawSelected = RenderTableSelected,
     .drawScaled = TablePrintDraw,
     .relayout = TableRelayout,
     .hitTest = ObjClassBoxHitTest,
     .rectTest = ObjClassBoxHitRect,
     .initData = TableInstallData,
     .release = TableFreeData,
     .pickleState = ObjClassPickleState,
     .saveHook = nullptr,
     .duplicate = nullptr,
     .iterate = nullptr,
     .transform = ObjClassBoxTransform,
     .imageClass = 17,
     .storedRecord = TableStreamRecord,
     .hasLabel = ObjClassNoLabel,
     .defaultOpacity = ObjClassOpaque,
     .layer = 7,
     .propertyMask = TablePropertyMask,
     .screenAnchored = 1,
     .secondRectExtent = 0,
     .textGroup = 4,
     .pathRule = kPathNever,
     .pathFn = nullptr,
     .placement = kPlaceTextBox,
     .textArgs = DescrProviderGenus,
     .textRecords = &TableRecordOps,
     .colourCategory = TableColourCategory,
     .trackHandle = nullptr,
     .anchor = ObjClassAnchorPoint,
     .classFlags = 0},
    {// 18
     .classNo = 18,
     .instanceSize = sizeof(AngleMark),
     .viewClass = 10,
     .draw = MarkDrawNormal,
     .drawSelected = MarkDrawHighlighted,
     .drawScaled = MarkDrawScaled,
     .relayout = ObjClassTextDispatch,
     .hitTest = MarkHitTest,
     .rectTest = MarkHitRect,
     .initData = MarkInitData,
     .release = nullptr,
     .pickleState = nullptr,
     .saveHook = nullptr,
     .duplicate = ObjClassClone,
     .iterate = nullptr,
     .transform = nullptr,
     .imageClass = 18,
     .storedRecord = MarkStreamRecord,
     .hasLabel = ObjClassHasLabel,
     .defaultOpacity = MarkDefaultOpacity,
     .layer = 2,
     .propertyMask = MarkPropertyMask,
     .screenAnchored = 0,
     .secondRectExtent = 0,
     .textGroup = 0,
     .pathRule = kPathNever,
     .pathFn = nullptr,
     .placement = kPlaceGeometric,
     .textArgs = MarkTextProvider,
     .textRecords = nullptr,
     .colourCategory = MarkColourCategory,
     .trackHandle = nullptr,
     .anchor = MarkAnchorPoint,
     .classFlags = kObjClassRecomputeAll},
    {// 19
     .classNo = 19,
     .instanceSize = sizeof(SegmentMark),
     .viewClass = 10,
     .draw = RenderSegmentMark,
     .drawSelected = RenderSegmentMarkSelected,
     .drawScaled = SegMarkDrawScaled,
     .relayout = nullptr,
     .hitTest = SegMarkHitTest,
     .rectTest = SegMarkHitRect,
     .initData = SegMarkInitData,
     .release = nullptr,
     .pickleState = nullptr,
     .saveHook = nullptr,
     .duplicate = ObjClassClone,
     .iterate = nullptr,
     .transform = nullptr,
     .imageClass = 19,
     .storedRecord = SegMarkStreamRecord,
     .hasLabel = ObjClassNoLabel,
     .defaultOpacity = ObjClassOpaque,
     .layer = 6,
     .propertyMask = SegMarkPropertyMask,
     .screenAnchored = 0,
     .secondRectExtent = 0,
     .textGroup = 0,
     .pathRule = kPathNever,
     .pathFn = nullptr,
     .placement = kPlaceGeometric,
     .textArgs = DescrProviderGenus,
     .textRecords = nullptr,
     .colourCategory = SegMarkColourCategory,
     .trackHandle = nullptr,
     .anchor = ObjClassAnchorPoint,
     .classFlags = kObjClassRecomputeAll | kObjClassNoCaptionArgs},
};

static_assert(std::size(ObjClassTable) == kObjClassCount);

// Checked at compile time. A row left out at the end is zero-filled, so its classNo 0 and
// instanceSize 0 fail here; a row out of place fails because its classNo no longer matches its
// index.
static constexpr bool classRowsValid() {
    for (int c = 0; c < kObjClassCount; c++) {
        const ObjClassRow& r = ObjClassTable[c];
        // The imageClass must itself be a usable index, since ObjClassImageOf hands it out as a
        // class number. An instance smaller than GObj could not hold the fields reached through a
        // GObj pointer.
        if (r.classNo != c || r.imageClass >= kObjClassCount || r.instanceSize < sizeof(GObj))
            return false;
        // callTextGroup skips a group outside TextGroupTable, so a mistyped group would silently
        // lose its layout; only the named sentinel may lie out of range.
        if (r.textGroup >= kTextGroupCount && r.textGroup != kTextGroupNone) return false;
    }
    return true;
}
static_assert(classRowsValid());

// Indexed by the textGroup of a class row: class 17 has group 4 and lands on TableRelayout, while
// classes 7 and 11 share group 2. callTextGroup calls an entry without a null test, so raising
// kTextGroupCount needs a new function here too.
extern constexpr ObjRelayoutFn TextGroupTable[kTextGroupCount] = {
    LabelRelayout,    // 0 label
    TextObjRelayout,  // 1 caption
    CaptionRelayout,  // 2 value text
    BtnRelayout,      // 3 button text
    TableRelayout,    // 4 table
    AxisRelayout,     // 5 axis
};

static bool validClass(int c) {
    return c >= 0 && c < kObjClassCount;
}

// Only the bounding box is tested, so a point in an empty corner of a text or table box counts as
// a hit.
int ObjClassBoxHitTest(Point16 pt, GObj* obj) {
    return Rect16ContainsPoint(&obj->bounds, pt);
}

int ObjClassBoxHitRect(const Rect16* r, GObj* obj) {
    return Rect16Overlap(r, &obj->bounds);
}

// Edges are moved one at a time and stop at the int16_t limits instead of wrapping, so a box
// pushed against a limit loses width or height: with d 100, edges 32700 and 32760 both end at
// 32767.
static void moveClamped(int16_t* v, int d) {
    Int16AddSaturated(v, d);
}

// Maps only the centre of the source box and shifts the target to centre on it, so the target
// keeps its size and is neither turned nor stretched. If the source spans 0 to 10 and the map adds
// 100, the centre becomes 105; a target spanning 0 to 30 is centred on 15, so dx is 90 and it ends
// at 90 to 120.
void ObjClassBoxTransform(GObj* source, GObj* target, const XformParams* params,
                          XformPointsFn map) {
    const Rect16& s = source->bounds;
    GeomPoint centre = {(s.left + s.right) / 2.0, (s.top + s.bottom) / 2.0};
    map(&centre, &centre, 1, params);
    Rect16& t = target->bounds;
    // One rounded shift serves both opposite edges, which is what preserves the width; rounding
    // each edge separately could change it by one.
    int dx = NumScreenRound(centre.x - (t.left + t.right) / 2.0);
    int dy = NumScreenRound(centre.y - (t.top + t.bottom) / 2.0);
    moveClamped(&t.left, dx);
    moveClamped(&t.right, dx);
    moveClamped(&t.top, dy);
    moveClamped(&t.bottom, dy);
    // The text has to follow its box, so this waits until all four edges have moved.
    TextObjFollowBox(target);
}

// A nonzero toRecord writes the 8-byte record, zero reads it. The edges go in the order left, top,
// right, bottom, two bytes each with the low byte first on any machine: -2 is 0xFFFE and is stored
// as FE FF.
void ObjClassCopyBox(GObj* obj, uint8_t* record, int toRecord) {
    int16_t* fields[4] = {&obj->bounds.left, &obj->bounds.top, &obj->bounds.right,
                          &obj->bounds.bottom};
    for (int i = 0; i < 4; i++) {
        if (toRecord) {
            uint16_t v = uint16_t(*fields[i]);
            record[2 * i] = uint8_t(v);
            record[2 * i + 1] = uint8_t(v >> 8);
        } else {
            *fields[i] = int16_t(uint16_t(record[2 * i] | (record[2 * i + 1] << 8)));
        }
    }
}

static constexpr int kBoxRecordSize = 8;

// Transfers the box between two sides, each an object or a byte buffer. The exchange pass swaps
// the two, and any pass other than measure and exchange copies source to destination. A missing
// object or buffer gives 101 and a source record under 8 bytes gives 39; a longer one gives 4, yet
// its first 8 bytes are still used.
int ObjClassPickleState(PickleContext* ctx) {
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    if (ctx->pass == kPicklePassMeasure) {
        dst.size = kBoxRecordSize;
        return 0;
    }
    int result = 0;
    if (ctx->pass == kPicklePassExchange) {
        // One side must be an object and the other a buffer. The destination is taken as the
        // object if it is one, otherwise the source is, so a swap works in either direction.
        GObj* obj = dst.kind == kPickleSideObject ? dst.obj : src.obj;
        uint8_t* bytes = dst.kind == kPickleSideObject ? src.cursor : dst.cursor;
        // The size fields and the advance flag are not consulted in this pass: the buffer must
        // hold 8 bytes, and the cursors stay where they are.
        if (!obj || !bytes) return 101;
        // The old box is saved before the object is overwritten, and the buffer is written only
        // after it has been read; another order would lose one of the two states.
        uint8_t saved[kBoxRecordSize];
        ObjClassCopyBox(obj, saved, 1);
        ObjClassCopyBox(obj, bytes, 0);
        TextObjFollowBox(obj);
        std::memcpy(bytes, saved, kBoxRecordSize);
        return 0;
    }
    if (src.kind != kPickleSideObject) {
        if (!src.cursor || src.size < kBoxRecordSize) return 39;
        if (src.size > kBoxRecordSize) result = 4;
    }
    uint8_t box[kBoxRecordSize];
    if (src.kind == kPickleSideObject) {
        if (!src.obj) return 101;
        ObjClassCopyBox(src.obj, box, 1);
    } else {
        std::memcpy(box, src.cursor, kBoxRecordSize);
    }
    if (dst.kind == kPickleSideObject) {
        if (!dst.obj) return 101;
        ObjClassCopyBox(dst.obj, box, 0);
        TextObjFollowBox(dst.obj);
    } else {
        if (!dst.cursor) return 101;
        std::memcpy(dst.cursor, box, kBoxRecordSize);
    }
    // The source moves by its stated size, not by 8, so the surplus of a longer record is skipped:
    // a 12-byte source has 8 bytes used, moves 12 and returns 4. The error returns above leave
    // both cursors in place.
    if (ctx->advance) {
        if (src.kind != kPickleSideObject) src.cursor += src.size;
        if (dst.kind != kPickleSideObject) dst.cursor += kBoxRecordSize;
    }
    return result;
}

// The doubles must lie side by side in the object, starting offset bytes from its beginning.
// Values travel as raw 64-bit patterns, low byte first, so they come back bit for bit: 1.0 is
// stored as six zero bytes, then F0 and 3F.
static void copyDoubles(GObj* obj, size_t offset, int count, uint8_t* record, int toRecord) {
    uint8_t* data = reinterpret_cast<uint8_t*>(obj) + offset;
    for (int i = 0; i < count; i++) {
        uint64_t bits;
        if (toRecord) {
            std::memcpy(&bits, data + 8 * i, 8);
            for (int k = 0; k < 8; k++) record[8 * i + k] = uint8_t(bits >> (8 * k));
        } else {
            bits = 0;
            // The cast comes before the shift because a byte promoted to int could not be shifted
            // by up to 56 bits.
            for (int k = 0; k < 8; k++) bits |= uint64_t(record[8 * i + k]) << (8 * k);
            std::memcpy(data + 8 * i, &bits, 8);
        }
    }
}

// Follows the protocol and result codes of ObjClassPickleState for count doubles at offset.
// Nothing derived from them is refreshed here; instead readInto receives the object whose doubles
// were overwritten, so the caller can update what depends on them. It stays null in the measure
// pass, on failure and when only a buffer was written.
int ObjClassPickleDoubles(PickleContext* ctx, size_t offset, int count, GObj** readInto) {
    static constexpr int kMaxDoubles = 6;
    *readInto = nullptr;
    // The count is checked first because it sizes everything below; 6 doubles, or 48 bytes, fill
    // the local record exactly.
    if (count < 1 || count > kMaxDoubles) return 101;
    const int size = 8 * count;
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    if (ctx->pass == kPicklePassMeasure) {
        dst.size = size;
        return 0;
    }
    uint8_t record[8 * kMaxDoubles];
    if (ctx->pass == kPicklePassExchange) {
        GObj* obj = dst.kind == kPickleSideObject ? dst.obj : src.obj;
        uint8_t* bytes = dst.kind == kPickleSideObject ? src.cursor : dst.cursor;
        if (!obj || !bytes) return 101;
        // The object's values go to the local record before the buffer overwrites them, so both
        // sides can trade contents.
        copyDoubles(obj, offset, count, record, 1);
        copyDoubles(obj, offset, count, bytes, 0);
        std::memcpy(bytes, record, size_t(size));
        *readInto = obj;
        return 0;
    }
    int result = 0;
    // With count 3 the size is 24: a 20-byte record returns 39, while a 32-byte one is accepted
    // with result 4 and its last 8 bytes are ignored.
    if (src.kind != kPickleSideObject) {
        if (!src.cursor || src.size < size) return 39;
        if (src.size > size) result = 4;
    }
    if (src.kind == kPickleSideObject) {
        if (!src.obj) return 101;
        copyDoubles(src.obj, offset, count, record, 1);
    } else {
        std::memcpy(record, src.cursor, size_t(size));
    }
    if (dst.kind == kPickleSideObject) {
        if (!dst.obj) return 101;
        copyDoubles(dst.obj, offset, count, record, 0);
        *readInto = dst.obj;
    } else {
        if (!dst.cursor) return 101;
        std::memcpy(dst.cursor, record, size_t(size));
    }
    if (ctx->advance) {
        if (src.kind != kPickleSideObject) src.cursor += src.size;
        if (dst.kind != kPickleSideObject) dst.cursor += size;
    }
    return result;
}

// Makes a new object of the same class with its own parents and values lists, so the two objects
// do not share them. Bounds, text style and the fields of the class's own struct are not copied
// here. Returns null on a bad class number or when a list or the object cannot be allocated.
GObj* ObjClassClone(void*, GObj* obj) {
    if (!validClass(obj->objClass)) return nullptr;
    ArenaList parents = 0;
    ArenaList values = 0;
    // Both lists are duplicated before the object exists, so a failure needs only the lists freed
    // and no half-built object is left behind.
    if (!ArenaDuplicate(obj->parents, &parents)) return nullptr;
    if (!ArenaDuplicate(obj->values, &values)) {
        ArenaFree(&parents);
        return nullptr;
    }
    GObjTemplate templ = {};
    templ.constraint = obj->constraint;
    templ.layerKey = obj->layerKey;
    templ.opacity = obj->opacity;
    templ.colour = obj->colour;
    GObj* copy = GObjAlloc(&templ, obj->objClass);
    // No object has taken the lists yet, so they are freed here; after the assignments below they
    // belong to the copy.
    if (!copy) {
        ArenaFree(&parents);
        ArenaFree(&values);
        return nullptr;
    }
    copy->genus = obj->genus;
    copy->parents = parents;
    copy->values = values;
    copy->defined = 1;
    return copy;
}

int ObjClassHasLabel(GObj*) {
    return 1;
}

int ObjClassNoLabel(GObj*) {
    return 0;
}

float ObjClassOpaque(GObj*) {
    return 1.0f;
}

// The layer number decides: classes 4, 5 and 13 use this function and are on layer 1, so they take
// the preference. Moving one to another layer would give it 1.0, as a null object gets.
float ObjClassAreaOpacity(GObj* obj) {
    if (obj && validClass(obj->objClass) && ObjClassTable[obj->objClass].layer == 1)
        return KernelPrefs.newPolygonOpacity;
    return 1.0f;
}

// Bit 0x02 is dropped when the constraint is kRowParamColour, much as ObjClassAreaMask leaves out
// kObjPropColour for it; a null object gets the full 0x0f.
uint32_t ObjClassCurveMask(GObj* obj) {
    return obj && obj->constraint == kRowParamColour ? 0x0d : 0x0f;
}

// Starts from style and opacity and adds what this object supports. Without an object only colour
// is added, since the width and edge bits depend on its flags and genus.
uint32_t ObjClassAreaMask(GObj* obj) {
    uint32_t mask = kObjPropStyle | kObjPropOpacity;
    if (!obj) return mask | kObjPropColour;
    if (obj->constraint != kRowParamColour) mask |= kObjPropColour;
    if (obj->styleFlags & 1) mask |= kObjPropWidth;
    // The range test runs first, so GenusIsA is not asked here about a genus from kGenusFirstUnion
    // upward.
    if (obj->genus < kGenusFirstUnion && GenusIsA(obj->genus, kGenusPolygon)) mask |= kObjPropEdges;
    return mask;
}

int ObjClassColourCurve(GObj*) {
    return kColourCurves;
}

int ObjClassColourArea(GObj*) {
    return kColourInteriors;
}

// Replaces the interior colour in the current settings with a random palette entry and returns 1.
// It returns 0 and changes no colour when randomInteriors is off, settings or palette are missing,
// or fewer than two colours leave no choice.
int ObjClassPickRandomColour(const uint32_t* palette, int count) {
    DocSettingsBlock* settings = SketchCurrentSettings();
    if (!settings || !settings->randomInteriors || !palette || count < 2) return 0;
    for (int draw = 0; draw < 10; draw++) {
        // Scales the draw to the palette: with 8 colours, 16383 gives 131064 / 32767 = 3. A draw
        // of 32767 would give 8, one past the end, so it is rejected and drawn again, at most ten
        // times in all. The 64-bit product keeps a large count from overflowing.
        int index = int(int64_t(count) * GeomNextRandom() / 32767);
        if (index < count) {
            settings->colours[kColourInteriors] = palette[index];
            return 1;
        }
    }
    return 0;
}

// Puts the point at mid height, a third of the way across for type 1, two thirds for type 2 and
// halfway otherwise: a box from 10 to 110 gives 43, 76 and 60. Returns 1 if that point is kept and
// the type is not 2, otherwise 0.
int ObjClassAnchorPoint(GObj* obj, int type, Point16* out) {
    const Rect16& b = obj->bounds;
    int width = b.right - b.left;
    int x = b.left + (type == 1 ? width / 3 : type == 2 ? 2 * width / 3 : width / 2);
    *out = {int16_t(x), int16_t(b.top + (b.bottom - b.top) / 2)};
    // Without a current sketch there is no window to test against, so the point stands as
    // computed.
    if (!CurrentSketch || Rect16ContainsPoint(&CurrentSketch->window, *out))
        return type == 2 ? 0 : 1;
    // The point is out of view, so it goes to the centre of the visible part of the box, or of the
    // window when no part shows. Working on a copy leaves the sketch's window unchanged.
    Rect16 part = CurrentSketch->window;
    if (Rect16Intersect(&b, &part))
        Rect16Center(&part, out);
    else
        Rect16Center(&CurrentSketch->window, out);
    return 0;
}

// Passing 0 discards the type, so type 2 also gets the halfway point and can return 1.
int ObjClassAnchorDefault(GObj* obj, int, Point16* out) {
    return ObjClassAnchorPoint(obj, 0, out);
}

// An index of -1 means no tool owns the object. Owned objects are passed over by
// ObjClassTextDispatch and ObjClassRelayout.
int ObjClassToolOwned(GObj* obj) {
    return obj->toolIndex != -1;
}

// Runs the layout function for the object's class. Bad class numbers and groups outside the table
// are ignored, so classes without text may be passed in.
static void callTextGroup(GObj* obj) {
    if (!validClass(obj->objClass)) return;
    int group = ObjClassTable[obj->objClass].textGroup;
    if (group < kTextGroupCount) TextGroupTable[group](obj);
}

void ObjClassTextDispatch(GObj* obj) {
    if (!ObjClassToolOwned(obj)) callTextGroup(obj);
}

// Groups 0 and 5, plain labels and axes, have a label that needs its own invalidation beside the
// object's.
static bool labelGroup(GObj* obj) {
    int group = validClass(obj->objClass) ? ObjClassTable[obj->objClass].textGroup : kTextGroupNone;
    return group == 0 || group == 5;
}

// Lays the text out again and, when invalidate is nonzero, marks the object's area both before and
// after. Pass 0 when the caller already does the marking, as ObjClassApplyStyle does.
void ObjClassRelayout(int invalidate, GObj* obj) {
    if (ObjClassToolOwned(obj)) return;
    // The area covered before the layout must be marked while the old extent is still known, or
    // remains of the old text could stay on screen.
    if (invalidate) {
        if (labelGroup(obj)) LabelInvalidate(obj);
        SketchInvalidateObject(obj);
    }
    callTextGroup(obj);
    if (invalidate) {
        if (labelGroup(obj)) LabelInvalidate(obj);
        SketchInvalidateObject(obj);
    }
}

// Whether the object is a text whose record keeps its own style (text groups 1 and 2).
static bool ownsTextStyle(const GObj* obj) {
    const int group =
        validClass(obj->objClass) ? ObjClassTable[obj->objClass].textGroup : kTextGroupNone;
    return group == 1 || group == 2;
}

// Returns a pointer into the object, so it lasts no longer than the object. The cast relies on
// classes 0, 7 and 11, the ones in groups 1 and 2, being laid out like TextObject as far as style.
const StyleSlot* ObjClassShownStyle(const GObj* obj) {
    return ownsTextStyle(obj) ? &reinterpret_cast<const TextObject*>(obj)->style : &obj->textStyle;
}

// Stores the style and then redoes what depends on it. The order matters: the old area is marked
// first, the layout needs the new style in place, and the label anchor is computed only after the
// layout. A sizeStep of 0 takes the size from style; otherwise the size moves one entry along the
// list in StyleFontSizeStep.
void ObjClassApplyStyle(int sizeStep, GObj* obj, const StyleSlot* style) {
    SketchInvalidateObject(obj);
    int group = validClass(obj->objClass) ? ObjClassTable[obj->objClass].textGroup : kTextGroupNone;
    bool textGroup = ownsTextStyle(obj);
    if (textGroup) {
        // The text takes the style (colour included) through its record operation; a size step
        // steps the text's own size.
        TextObject* text = reinterpret_cast<TextObject*>(obj);
        MfsStyle s = *style;
        if (sizeStep) s.size = int16_t(StyleFontSizeStep(text->style.size, sizeStep));
        // There is no null test here: a class put in group 1 or 2 must have textRecords in its
        // row, as 0, 7 and 11 do.
        ObjClassTable[obj->objClass].textRecords->applyStyle(obj, &s);
    }
    obj->textStyle = *style;
    // The step starts from the size just copied from style, not from the object's earlier size:
    // style size 18 with step 1 leaves 24 here, while a text of size 12 went to 14 above.
    if (sizeStep) obj->textStyle.size = int16_t(StyleFontSizeStep(obj->textStyle.size, sizeStep));
    GObjLabelTakesStyle(obj);
    // This call also lays out a text owned by a tool, for which ObjClassRelayout returns at once.
    if (textGroup) TextObjRelayout(obj);
    // No invalidation is asked for, since the calls at the start and end of this function cover
    // both areas.
    ObjClassRelayout(0, obj);
    // A merged text is centred on its point again at its new size.
    if (obj->constraint == kRowMergedText) GObjRecompute(obj, nullptr, 0);
    if (group == 0 || group == 5) LabelComputeAnchor(obj);
    SketchInvalidateObject(obj);
}

// Moves a size to the next larger or smaller entry of the list; only the sign of step counts, so 3
// moves no further than 1. A size between entries works too: 13 goes up to 14 or down to 12. With
// no entry beyond it, a size is returned unchanged, such as 100 going up or 8 going down.
int StyleFontSizeStep(int size, int step) {
    static constexpr int sizes[] = {8, 9, 10, 12, 14, 16, 18, 24, 36, 48, 64, 72};
    if (step > 0) {
        if (size < 8) return 8;
        for (int s : sizes)
            if (s > size) return s;
        return size;
    }
    if (step < 0) {
        // Very large sizes come down in two stages: 200 goes to 128 first, and from 128 the next
        // step gives 72.
        if (size > 128) return 128;
        for (int i = int(std::size(sizes)) - 1; i >= 0; i--)
            if (sizes[i] < size) return sizes[i];
    }
    return size;
}

static constexpr int kStyleSlots = 6;

// A slot out of range yields a value-initialised style rather than an error, so out is filled in
// either case.
void StyleSlotLoad(StyleSlot* out, int slot) {
    if (slot < 0 || slot >= kStyleSlots) {
        *out = StyleSlot{};
        return;
    }
    // The current sketch's own styles win; the preferences stand in when there are no current
    // settings.
    DocSettingsBlock* settings = SketchCurrentSettings();
    *out = settings ? settings->textStyles[slot] : KernelPrefs.settings.textStyles[slot];
}

// Stores into the current sketch if there is one, otherwise into the preferences. A slot out of
// range is ignored without notice.
void StyleSlotStore(int slot, const StyleSlot* style) {
    if (slot < 0 || slot >= kStyleSlots) return;
    if (CurrentSketch) {
        CurrentSketch->settings.textStyles[slot] = *style;
        // One bit per slot records that the style was set; slot 3 sets 0x08.
        CurrentSketch->stylesUsed |= 1u << slot;
        // With PrefRecordStyles on, a change made in a sketch also becomes the preference, marked
        // in its own mask.
        if (PrefRecordStyles) {
            KernelPrefs.settings.textStyles[slot] = *style;
            PrefStylesUsed |= 1u << slot;
        }
    } else {
        KernelPrefs.settings.textStyles[slot] = *style;
        PrefStylesUsed |= 1u << slot;
    }
}

// A number outside the table is replaced by kObjClassStoredOther, so the result is either a real
// row index or that one marker.
int ObjClassStreamId(int objClass) {
    return objClass >= 0 && objClass < kObjClassCount ? objClass : kObjClassStoredOther;
}

// The image class is the class itself in every row but 9, where an axis gives class 2, a straight
// object. A number out of range comes back unchanged, so the result may need its own check.
int ObjClassImageOf(int objClass) {
    return validClass(objClass) ? ObjClassTable[objClass].imageClass : objClass;
}

// Finds the block that a record is copied to or from and hands it to copy, whose result is
// returned as it is. The measure pass reports size without calling copy, and storedSize is only
// passed on.
int ObjClassRecordBlock(PickleContext* ctx, int size, size_t offset, int storedSize,
                        ObjClassCopyFn copy) {
    if (ctx->pass == kPicklePassMeasure) {
        ctx->destination.size = size;
        return 0;
    }
    uint8_t* block;
    // An object on the source side is preferred, then one on the destination side, and offset
    // applies to those alone. With no object on either side the block is the source buffer itself.
    if (ctx->source.kind == kPickleSideObject && ctx->source.obj)
        block = reinterpret_cast<uint8_t*>(ctx->source.obj) + offset;
    else if (ctx->destination.kind == kPickleSideObject && ctx->destination.obj)
        block = reinterpret_cast<uint8_t*>(ctx->destination.obj) + offset;
    else
        block = ctx->source.cursor;
    if (!block) return 101;
    return copy(ctx, block, size, storedSize);
}
