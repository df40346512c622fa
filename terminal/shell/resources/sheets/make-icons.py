import zlib, struct, math, os, sys
S=16; SS=4
def png(path, px):
    raw=b''.join(b'\x00'+bytes(sum((px[y][x] for x in range(S)),())) for y in range(S))
    def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)
    data=b'\x89PNG\r\n\x1a\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',S,S,8,6,0,0,0))+chunk(b'IDAT',zlib.compress(raw,9))+chunk(b'IEND',b'')
    open(path,'wb').write(data)
def render(shapes):
    # shapes: list of (inside(x,y)->bool, rgb); later ones paint over earlier ones
    px=[[(0,0,0,0)]*S for _ in range(S)]
    for y in range(S):
        for x in range(S):
            acc=[0,0,0]; a=0
            for sy in range(SS):
                for sx in range(SS):
                    fx=x+(sx+.5)/SS; fy=y+(sy+.5)/SS
                    col=None
                    for inside,rgb in shapes:
                        if inside(fx,fy): col=rgb
                    if col: acc=[acc[i]+col[i] for i in range(3)]; a+=1
            if a: px[y][x]=tuple(int(acc[i]/a) for i in range(3))+(int(255*a/SS/SS),)
    return px
def rect(x0,y0,x1,y1): return lambda x,y: x0<=x<x1 and y0<=y<y1
def circle(cx,cy,r): return lambda x,y: (x-cx)**2+(y-cy)**2<=r*r
def ring(cx,cy,r0,r1): return lambda x,y: r0*r0<=(x-cx)**2+(y-cy)**2<=r1*r1
def poly(pts):
    def f(x,y):
        c=False; n=len(pts)
        for i in range(n):
            (x1,y1),(x2,y2)=pts[i],pts[(i+1)%n]
            if (y1>y)!=(y2>y) and x<(x2-x1)*(y-y1)/(y2-y1)+x1: c=not c
        return c
    return f
def seg(x1,y1,x2,y2,w):
    def f(x,y):
        dx,dy=x2-x1,y2-y1; t=max(0,min(1,((x-x1)*dx+(y-y1)*dy)/(dx*dx+dy*dy)))
        return (x-x1-t*dx)**2+(y-y1-t*dy)**2<=w*w/4
    return f
dark=(60,60,60)
star=[(8+ (7 if i%2==0 else 3)*math.sin(i*math.pi/5), 8.5-(7 if i%2==0 else 3)*math.cos(i*math.pi/5)) for i in range(10)]
icons=[
 ("folder",[(rect(1,4,7,6),(214,160,40)),(rect(1,5,15,14),(240,190,60)),(rect(1,13,15,14),(200,140,30))]),
 ("bars",[(rect(2,9,5,15),(50,110,200)),(rect(6.5,5,9.5,15),(50,110,200)),(rect(11,2,14,15),(50,110,200)),(rect(1,14.5,15,15.5),dark)]),
 ("line",[(rect(1,1,2,15),dark),(rect(1,14,15,15),dark),(seg(3,11,6,7,1.6),(30,150,60)),(seg(6,7,9,10,1.6),(30,150,60)),(seg(9,10,14,3,1.6),(30,150,60))]),
 ("star",[(poly(star),(235,180,20))]),
 ("circle",[(circle(8,8,6.5),(210,50,50)),(circle(6,6,2),(240,130,130))]),
 ("square",[(rect(2,2,14,14),(120,70,170)),(rect(4,4,7,7),(170,130,210))]),
 ("up",[(poly([(8,2),(14.5,13),(1.5,13)]),(30,160,70))]),
 ("down",[(poly([(1.5,3),(14.5,3),(8,14)]),(210,50,50))]),
 ("diamond",[(poly([(8,1),(15,8),(8,15),(1,8)]),(30,160,190))]),
 ("flag",[(rect(2,1,3.5,15),dark),(poly([(3.5,2),(14,2),(11,5.5),(14,9),(3.5,9)]),(240,120,20))]),
 ("clock",[(circle(8,8,7),(90,90,90)),(circle(8,8,5.7),(245,245,245)),(seg(8,8,8,3.5,1.4),dark),(seg(8,8,11,9.5,1.4),dark)]),
 ("document",[(poly([(3,1),(10,1),(13,4),(13,15),(3,15)]),(120,120,120)),(poly([(4,2),(9.5,2),(12,4.5),(12,14),(4,14)]),(252,252,252)),(rect(5,6,11,7),(100,130,200)),(rect(5,8.5,11,9.5),(100,130,200)),(rect(5,11,9,12),(100,130,200))]),
]
out=sys.argv[1]; os.makedirs(out,exist_ok=True)
for i,(name,shapes) in enumerate(icons):
    png(os.path.join(out,f"sheet{i:02d}-{name}.png"),render(shapes))
print(len(icons))
