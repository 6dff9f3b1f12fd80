// The image resources are compiled into this object library from the .qrc files beside this
// file; this unit gives the library a source while no image set has landed yet.
