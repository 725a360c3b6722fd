// The reference peer of the standalone web-service bench: Go's net/http
// answering GET /calc/point and POST /Calc with the bytes the qbx programs
// answered (files given as arguments), run with GOMAXPROCS=1. Prints
// "port N" once it listens on 127.0.0.1.
package main

import (
	"fmt"
	"io"
	"net"
	"net/http"
	"os"
)

func main() {
	point, err := os.ReadFile(os.Args[1])
	if err != nil {
		panic(err)
	}
	add, err := os.ReadFile(os.Args[2])
	if err != nil {
		panic(err)
	}
	mux := http.NewServeMux()
	mux.HandleFunc("/calc/point", func(w http.ResponseWriter, r *http.Request) {
		w.Header().Set("Content-Type", "application/json")
		w.Write(point)
	})
	mux.HandleFunc("/Calc", func(w http.ResponseWriter, r *http.Request) {
		io.Copy(io.Discard, r.Body)
		w.Header().Set("Content-Type", "text/xml; charset=UTF-8")
		w.Write(add)
	})
	l, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		panic(err)
	}
	fmt.Printf("port %d\n", l.Addr().(*net.TCPAddr).Port)
	os.Stdout.Sync()
	http.Serve(l, mux)
}
