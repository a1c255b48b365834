// A yamux server built from Debian's yamux package, the independent peer of
// platform/yamux's tests. It listens on 127.0.0.1 and prints "PORT <n>".
//
// Modes (argv[1]):
//   serve    every stream's first line is a command: "echo", "source <n>"
//            (sends n bytes, then closes), "sink" (reads to the end, answers
//            "<n> <sha256>" and closes); "hold" (never closes); pings the client every 100 ms and
//            prints "ping ok" for each answer
//   goaway   like serve, but sends go-away after the first stream
//   backlog  accepts no stream and keeps a backlog of one: later opens are reset
//   drpc     every stream speaks DRPC frames: each message is answered with
//            itself, close-send with close-send; "drpc end" when a stream ends
//   stall    accepts the TCP connection and then neither reads nor writes
package main

import (
	"bufio"
	"crypto/sha256"
	"encoding/binary"
	"encoding/hex"
	"fmt"
	"io"
	"io/ioutil"
	"net"
	"os"
	"strconv"
	"strings"
	"time"

	"github.com/hashicorp/yamux"
)

func pattern(i int) byte { return byte(i*7 + i/251) }

func handle(s net.Conn) {
	defer s.Close()
	r := bufio.NewReader(s)
	line, err := r.ReadString('\n')
	if err != nil {
		return
	}
	f := strings.Fields(line)
	if len(f) == 0 {
		return
	}
	switch f[0] {
	case "echo":
		io.Copy(s, r)
	case "hold":
		select {}
	case "source":
		n, _ := strconv.Atoi(f[1])
		buf := make([]byte, n)
		for i := range buf {
			buf[i] = pattern(i)
		}
		s.Write(buf)
	case "sink":
		h := sha256.New()
		n, _ := io.Copy(h, r)
		fmt.Fprintf(s, "%d %s\n", n, hex.EncodeToString(h.Sum(nil)))
	}
}

func main() {
	mode := os.Args[1]
	ln, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		panic(err)
	}
	fmt.Printf("PORT %d\n", ln.Addr().(*net.TCPAddr).Port)
	for {
		c, err := ln.Accept()
		if err != nil {
			return
		}
		if mode == "stall" {
			defer c.Close()
			continue
		}
		go serve(mode, c)
	}
}

func serve(mode string, c net.Conn) {
	cfg := yamux.DefaultConfig()
	cfg.LogOutput = ioutil.Discard
	if mode == "backlog" {
		cfg.AcceptBacklog = 1
	}
	sess, err := yamux.Server(c, cfg)
	if err != nil {
		panic(err)
	}
	if mode == "backlog" {
		<-sess.CloseChan()
		fmt.Println("session closed")
		return
	}
	go func() {
		for !sess.IsClosed() {
			if _, err := sess.Ping(); err == nil {
				fmt.Println("ping ok")
			}
			time.Sleep(100 * time.Millisecond)
		}
	}()
	first := true
	for {
		s, err := sess.Accept()
		if err != nil {
			fmt.Println("session closed")
			return
		}
		if mode == "drpc" {
			go func() { defer s.Close(); drpcEcho(s, bufio.NewReader(s)) }()
		} else {
			go handle(s)
		}
		if mode == "goaway" && first {
			sess.GoAway()
		}
		first = false
	}
}

func drpcFrame(sid, mid uint64, kind byte, data []byte) []byte {
	b := []byte{kind<<1 | 1}
	b = binary.AppendUvarint(b, sid)
	b = binary.AppendUvarint(b, mid)
	b = binary.AppendUvarint(b, uint64(len(data)))
	return append(b, data...)
}

func drpcEcho(s net.Conn, r *bufio.Reader) {
	defer fmt.Println("drpc end")
	var mid uint64
	for {
		h, err := r.ReadByte()
		if err != nil {
			return
		}
		sid, _ := binary.ReadUvarint(r)
		binary.ReadUvarint(r)
		n, _ := binary.ReadUvarint(r)
		data := make([]byte, n)
		if _, err := io.ReadFull(r, data); err != nil {
			return
		}
		switch (h >> 1) & 0x3f {
		case 2, 6:
			mid++
			s.Write(drpcFrame(sid, mid, (h>>1)&0x3f, data))
		case 5:
			return
		}
	}
}
