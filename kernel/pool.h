// Worker pool: the kernel's only parallel work. A caller cuts data-parallel work into parts, asks
// for a job (PoolJobCreate), fills the parts, runs them (PoolRun) and releases the job. The pool
// keeps one worker per processor, creates their threads lazily, parks idle workers and lets a
// worker's thread end after the park time-out without a new job.
//
// Jobs are created, run and released on the thread that started the pool (the user-interface
// thread), one at a time. On any other thread, for example inside a part that samples again,
// PoolJobCreate gives 1 part without touching the pool, so jobs never nest.
//
// A part function writes only its own part and reads only inputs that stay unchanged during
// PoolRun. It may decode ObjRefs (the table is frozen during every run on the pool's thread) and
// allocate through RtAlloc. It must not allocate or free handles, allocate in an arena or through
// KernelAlloc's reserve path, touch idle tasks, deferred calls, listener lists, service records
// or alerts, or call PoolStop.
//
// A paint band (a part that draws one band of a view's redraw pass) is such a part: it writes
// only the back buffer's rows of its band, through its own drawing port, context, surface, clip
// and pen cache, and reads the sketch, its objects and the recorded draw entries, which stay
// unchanged while the bands run. It may call the draw slots of objects whose markup (texts,
// measures, calculations, button captions, table cells) the cull laid out, the label drawing of a
// label laid out before the bands, the selection marks and the composition of the layers (through
// its own wrappers of their pixels); it writes no object, not even for the length of a call. It
// must not lay out a label or markup or build a label's tree, grow the update rectangle, draw into
// a layer or grow the traced area, install idle tasks or mark menus, nor allocate handles or in an
// arena: all of that is done on the pool's thread before or after the bands. Checked builds stop
// when a band reaches one of those writers (PoolCheckNotInBand).
// A band draws only pictures whose pixels the cull readied (RenderPicturePrepare), and draws
// picture meshes through the accelerated buffers in turn with the other bands. It draws an axis
// from the plan the cull made (its tick labels laid out into copies of the axis's templates) and
// passes the label opacity down; it must not fill an axis's templates or its tick cache. It draws
// an iterated image through its own copy of the image's view record, whose pending flag and record
// the cull brought up to date. It draws the copies of a circle or an arc (an image's or a locus's)
// by restoring each into its own copy of the traced object, never into the object (the instance
// loop, which writes the object, stops checked builds in a band).
//
// Locking: the pool mutex guards start and stop; a worker's mutex guards its state, part and job;
// the job mutex guards the pending count. No thread ever holds a worker mutex and the job mutex at
// once.
#pragma once

struct PoolWorker;

// A job, owned by the caller.
struct PoolJob {
    int count;             // parts given, 1 or more once created
    int partSize;          // bytes of one part
    PoolWorker** workers;  // count reserved workers; null when count is 1
    unsigned char* parts;  // count * partSize bytes, part i at offset i * partSize
    int done;              // 1 once PoolRun has finished
    unsigned generation;   // the pool start the workers belong to
};

using PoolPartFn = void (*)(void* part);

// The pool's sizes. processors 0 means the processors of the process's affinity mask.
struct PoolSettings {
    int processors;     // workers the pool makes, clamped to 1 ... 512
    int parkTimeoutMs;  // how long a parked worker's thread waits for a job before it ends
};

inline constexpr int kPoolMaxWorkers = 512;
inline constexpr int kPoolParkTimeoutMs = 2000;

// Installs settings (null: the defaults). Allowed only while the pool is stopped: returns 0 and
// changes nothing while it runs, else 1.
int PoolSetSettings(const PoolSettings* settings);
// The processors of the affinity mask (the online processors when that cannot be read), 1 ... 512.
int PoolSystemProcessors();

// Returns 1 when the pool is ready (also when it already was), 0 when a mutex, a condition, the
// worker array or the registration on the kernel's shut-down list could not be made (nothing is
// left behind then). Creates no thread. The calling thread becomes the pool's thread.
int PoolStart();
// Stops every worker, joins every thread and frees the pool; idempotent. The pool can start again.
// It is the kernel's shut-down listener; releasing that list stops the pool too.
void PoolStop();

// Fills *job with up to `requested` parts of partSize bytes each and returns the number given: 1
// or more on success, 0 on failure (no memory, a part size below 1, or the pool cannot start; the
// caller must then compute serially or fail and must not run the job). Starts the pool when it is
// stopped. Parts beyond the first are reserved workers; a worker without a thread gets one.
int PoolJobCreate(int requested, int partSize, PoolJob* job);
// Calls fn(part) for every part and returns when all have returned; sets done. One part runs on
// the calling thread; with more, every part runs on a worker and none on the caller (when the job's
// mutex or condition cannot be made, the parts run one after another on the caller). A job of 0
// parts or one that already ran is left alone.
void PoolRun(PoolPartFn fn, PoolJob* job);
// Frees the job's arrays; a job that never ran first parks its reserved workers.
void PoolJobRelease(PoolJob* job);
// Parks the workers whose flag is set (one flag per worker record, n flags) and clears the flags.
void PoolReleaseWorkers(int n, unsigned char* flags);

// The thread function of a worker.
void* PoolWorkerMain(void* worker);

// For tests: the worker count (0 while stopped) and a worker's state (0 no thread, 1 reserved,
// 2 part assigned, 3 parked, 4 quit requested).
int PoolWorkerCount();
int PoolWorkerState(int index);

// Paint bands: the flag a band sets on its thread while it draws (PoolSetInPaintBand), read by
// the writers a band must not reach. PoolCheckNotInBand stops checked builds with KernelBugStop
// when called on a thread that is painting a band; what names the writer. Release builds go on.
void PoolSetInPaintBand(bool on);
bool PoolInPaintBand();
void PoolCheckNotInBand(const char* what);
