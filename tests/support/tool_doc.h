// Hand-built tool documents for the palette and tool-use tests.
#pragma once

struct SketchRecord;

// A tool document of one point given and no steps: choosing it arms a gesture that waits for the
// point. The destructor ends a gesture still running and destroys the document as the program
// does (ToolDocDestroy), so the script view or the custom tool showing it lets it go.
struct OneGivenToolDoc {
    SketchRecord* doc = nullptr;
    OneGivenToolDoc();
    ~OneGivenToolDoc();
    OneGivenToolDoc(const OneGivenToolDoc&) = delete;
    OneGivenToolDoc& operator=(const OneGivenToolDoc&) = delete;
};
