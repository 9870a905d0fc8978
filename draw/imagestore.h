// The image store: the images that documents embed, shared between sketches, and the cache of
// built-in images.
#pragma once

// Creates the store at start-up; 1 on success, 0 when out of memory.
int ImageStoreCreate();
// Destroys the store; nothing when there is none.
void ImageStoreDestroy();
// Frees the cached built-in images.
void PicFreeImageCache();
