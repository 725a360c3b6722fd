/* A web-services library without nwx_setJavaVM: the launcher must refuse to start. */
__attribute__((visibility("default"))) int nwx_version(void) { return 1; }
