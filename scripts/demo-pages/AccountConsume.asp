<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>消费记录</title>
<style>body{margin:0;padding:8px;font:12px sans-serif;color:#333;background:#fff}
h1{font-size:14px;color:#2b4c7e;margin:0 0 6px;border-bottom:2px solid #f2a541;padding-bottom:3px}
li{margin:3px 0}p{margin:4px 0}</style></head>
<body><h1>消费记录</h1>
<table border="1" cellspacing="0" cellpadding="3"><tr><th>日期</th><th>项目</th><th>金额</th></tr><tr><td>演示</td><td>网络电话</td><td>0.00</td></tr></table>
<p style="color:#8a9bb3">演示页面：由 scripts/start_client.sh 在本机提供。</p></body></html>
