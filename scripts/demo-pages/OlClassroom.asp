<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>在线课堂</title>
<style>body{margin:0;padding:8px;font:12px sans-serif;color:#333;background:#fff}
h1{font-size:14px;color:#2b4c7e;margin:0 0 6px;border-bottom:2px solid #f2a541;padding-bottom:3px}
li{margin:3px 0}p{margin:4px 0}</style></head>
<body><h1>在线课堂</h1>
<p>今晚 19:30 口语直播课，老师在线答疑。</p><p>进入课堂需要安装课堂程序。</p>
<p style="color:#8a9bb3">演示页面：由 scripts/start_client.sh 在本机提供。</p></body></html>
