// Preloaded by banc_enregistrement --sans-fsync into the recorder's process only: its flushes to the disk
// return at once, so that the bench can show what they cost.
int fsync(int fd) {
    (void)fd;
    return 0;
}

int fdatasync(int fd) {
    (void)fd;
    return 0;
}
