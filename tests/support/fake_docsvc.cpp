// The recording fake of the documents-and-files services; see fake_docsvc.h.
#include "tests/support/fake_docsvc.h"

#define DV_REC(Record, Field) .Field = Recorder<#Field, decltype(Record::Field)>::Call

DocServices RecordingDocServices() {
    return {
        DV_REC(DocServices, DocSetModified),
        DV_REC(DocServices, PrefSetDefaults),
        DV_REC(DocServices, PrefLoad),
        DV_REC(DocServices, PrefSave),
        // A thread body never records: the service log is not thread-safe. Tests that start
        // tasks put scripted bodies here.
        .UrlReadThread = DocServicesDefault()->UrlReadThread,
        DV_REC(DocServices, RecentListAdd),
        DV_REC(DocServices, RecentListGet),
    };
}
