// The kit's file: an opaque handle and the functions that read, seek and close it. Every file the
// kit reads comes from the program's registered file opener as one of these.
#pragma once

namespace gameswf {

class tu_file {
public:
    typedef int (*read_func)(void* dst, int bytes, void* appdata);
    typedef int (*write_func)(const void* src, int bytes, void* appdata);
    // 0 on success.
    typedef int (*seek_func)(int position, void* appdata);
    typedef int (*seek_to_end_func)(void* appdata);
    typedef int (*tell_func)(const void* appdata);
    typedef bool (*get_eof_func)(void* appdata);
    typedef int (*close_func)(void* appdata);

    tu_file(void* appdata, read_func read, write_func write, seek_func seek, seek_to_end_func seek_to_end,
            tell_func tell, get_eof_func get_eof, close_func close);
    // Closes the file if that has not been done.
    ~tu_file();
    tu_file(const tu_file&) = delete;
    tu_file& operator=(const tu_file&) = delete;

    // Bytes read; 0 at the end or on an error.
    int read_bytes(void* dst, int bytes);
    int write_bytes(const void* src, int bytes);
    int set_position(int position);
    int go_to_end();
    int get_position() const;
    bool get_eof();
    int close();

private:
    void* m_data;
    read_func m_read;
    write_func m_write;
    seek_func m_seek;
    seek_to_end_func m_seek_to_end;
    tell_func m_tell;
    get_eof_func m_get_eof;
    close_func m_close;
    bool m_closed;
};

}  // namespace gameswf
